/*
 * Feeds a three-section download list from the download manager's data source for one download
 * type, and turns each view model into the data of a painted row. Section numbers are cast
 * straight to DownloadFileStatus, so the two must keep the same numbering. The source's signals
 * are passed on as structureChanged and rowsRead; a view model's own change comes out as
 * itemChanged only once item() has handed that view model out and begun to watch it. Manager and
 * source are held weakly, and calls made without them do nothing or return empty values.
 */
#include "transport/internal/manager_download_binding.h"

#include <core/file_types/file_types.h>
#include <download/download_data_source.h>
#include <download/download_file_view_model.h>
#include <download/download_manager.h>

namespace {
// Said in the row when the saved file's name had to be cut to fit the phone's limit.
const QString kShortenedNote = QStringLiteral("文件名已缩短");

// The cast is unchecked: the argument must be null or an object that item() returned.
DownloadFileViewModel *vmOf(QObject *item)
{
    return static_cast<DownloadFileViewModel *>(item);
}
}  // namespace

ManagerDownloadBinding::ManagerDownloadBinding(DownloadManager &manager, DownloadType type, QObject *parent)
    : DownloadListBinding(parent), m_manager(&manager), m_type(type), m_source(manager.getDataSource(type))
{
    // Without a source the binding stays an empty list: no rows, no headers, not loading.
    if (m_source) {
        connect(m_source, &DownloadDataSource::changed, this, &TransferSections::structureChanged);
        connect(m_source, &DownloadDataSource::rowsRead, this, &TransferSections::rowsRead);
    }
}

int ManagerDownloadBinding::rowCount(int section) const
{
    return m_source ? m_source->rowCount(DownloadFileStatus(section)) : 0;
}

QObject *ManagerDownloadBinding::item(int section, int row) const
{
    if (!m_source)
        return nullptr;
    DownloadFileViewModel *vm = m_source->rowAt(DownloadFileStatus(section), row);
    // Handing a row out is what subscribes to its changes, so a row nobody has asked for reports
    // nothing.
    if (vm)
        watch(vm, windowed(section));
    return vm;
}

// Rows of the finished section are addressed by place and looked up again at each use; the other
// sections' rows are held by pointer.
bool ManagerDownloadBinding::windowed(int section) const
{
    return DownloadFileStatus(section) == DownloadFileStatus::downloadSuccess;
}

int ManagerDownloadBinding::indexOf(int section, QObject *item) const
{
    return m_source ? m_source->indexOf(DownloadFileStatus(section), vmOf(item)) : -1;
}

void ManagerDownloadBinding::watch(DownloadFileViewModel *vm, bool byPlace) const
{
    // item() runs on each rebuild and paint. Without this check every call would add a connection,
    // and one change would be reported many times. It also means byPlace keeps its first value: a
    // row first listed while downloading still reports its destruction after it has finished.
    if (m_watched.contains(vm))
        return;
    m_watched.insert(vm);
    // connect and emit need a non-const object, while the list reads its rows through const
    // methods.
    auto *self = const_cast<ManagerDownloadBinding *>(this);
    connect(vm, &DownloadFileViewModel::changed, self, [self, vm] { emit self->itemChanged(vm); });
    // A row deleted before the data source notifies leaves the list before anything paints it. A
    // row of a windowed section is held by its place: its view model goes with its window.
    connect(vm, &QObject::destroyed, self, [self, vm, byPlace] {
        // The pointer serves only as a key here, as the view model is already being destroyed.
        // Both entries must go: a later object at the same address would otherwise count as
        // watched and show the old icon.
        self->m_watched.remove(vm);
        self->m_icons.remove(vm);
        if (!byPlace)
            emit self->structureChanged();
    });
}

TransferRowData ManagerDownloadBinding::header(int section) const
{
    TransferRowData d;
    const int n = rowCount(section);
    // The empty title left here tells the list model to make no header entry for this section.
    if (n == 0)
        return d;
    const bool album = m_type == DownloadType::album;
    switch (section) {
        case 0:
            d.title = (album ? QStringLiteral("正在保存(%1)") : QStringLiteral("正在下载(%1)")).arg(n);
            // An album is saved and a storage file is downloaded, so only the wording differs. The
            // button offers to pause as long as the source reports a downloading file, and to
            // start otherwise.
            d.buttonTitle =
                m_source->hasDownloadingStatusFile() ? QStringLiteral("全部暂停") : QStringLiteral("全部下载");
            break;
        case 1:
            d.title = (album ? QStringLiteral("保存失败(%1)") : QStringLiteral("下载失败(%1)")).arg(n);
            d.buttonTitle = QStringLiteral("全部重试");
            break;
        // Finished rows have no bulk action; the empty button title makes the delegate's button
        // rectangle empty too.
        default:
            d.title = (album ? QStringLiteral("保存成功(%1)") : QStringLiteral("下载成功(%1)")).arg(n);
            break;
    }
    return d;
}

// The last section has no footer, since nothing follows it to be set apart from.
bool ManagerDownloadBinding::hasFooter(int section) const
{
    return section < 2 && rowCount(section) > 0;
}

TransferRowData ManagerDownloadBinding::rowData(QObject *item, int section, bool selectMode) const
{
    Q_UNUSED(section);
    DownloadFileViewModel *vm = vmOf(item);
    TransferRowData d;
    d.name = vm->fileName();
    auto icon = m_icons.constFind(item);
    // The asset is looked up once per item and kept until the item is destroyed, because rows are
    // rebuilt on each progress repaint.
    if (icon == m_icons.constEnd()) {
        const std::optional<FileType> type = vm->fileType();
        icon = m_icons.insert(item, FileTypes::getAssetImage(type ? *type : FileTypes::getFileType(QString())));
    }
    d.icon = *icon;
    d.selected = vm->isSelected();
    d.selectMode = selectMode;
    switch (vm->fileStatus()) {
        case DownloadFileStatus::downloading:
            d.look = TransferRowData::Look::inProgress;
            // More bytes than the recorded size shows a full bar.
            d.progress = std::clamp(vm->progress(), 0.0, 1.0);
            d.showSpeed = vm->showSpeedDesc();
            d.speedText = d.showSpeed ? vm->speedDesc() : QString();
            // Select mode draws no bar, so the texts of the bar's line give way to creation time
            // and size.
            if (selectMode) {
                d.leftText = vm->createTimeFormatString();
                d.rightText = vm->fileSizeDesc();
            } else {
                d.progressText = vm->downloadProgressDesc();
                if (vm->localNameShortened())
                    d.progressText += QStringLiteral("  ") + kShortenedNote;
            }
            d.trailing =
                vm->isInDownload() ? TransferRowData::Trailing::stopButton : TransferRowData::Trailing::startButton;
            break;
        case DownloadFileStatus::downloadFailed:
            d.look = TransferRowData::Look::failed;
            d.failText = QStringLiteral("下载失败");
            d.trailing = TransferRowData::Trailing::startButton;
            break;
        case DownloadFileStatus::downloadSuccess:
            d.look = TransferRowData::Look::finished;
            d.leftText = vm->finishTimeFormatString();
            d.rightText = vm->fileSizeDesc();
            // The line has no room for both: a cut name says so in place of the finish time.
            if (vm->localNameShortened())
                d.leftText = kShortenedNote;
            d.trailing = TransferRowData::Trailing::share;
            break;
    }
    return d;
}

bool ManagerDownloadBinding::hasData() const
{
    return m_source && m_source->hasData();
}

bool ManagerDownloadBinding::isLoading() const
{
    return m_source && m_source->isLoading();
}

bool ManagerDownloadBinding::hasDownloadingStatusFile() const
{
    return m_source && m_source->hasDownloadingStatusFile();
}

void ManagerDownloadBinding::initialize()
{
    if (m_source)
        m_work.start(m_source->initialize());
}

void ManagerDownloadBinding::setAllDataSelected(bool selected)
{
    if (m_source)
        m_source->setAllDataSelected(selected);
}

void ManagerDownloadBinding::setSelectCallback(SelectCallback callback)
{
    if (m_source)
        m_source->setSelectCallback(std::move(callback));
}

QString ManagerDownloadBinding::displayName(QObject *item) const
{
    return item ? vmOf(item)->fileName() : QString();
}

bool ManagerDownloadBinding::isSelected(QObject *item) const
{
    // Unlike displayName, this and the item calls below it read through the pointer at once, so
    // the item must not be null.
    return vmOf(item)->isSelected();
}

void ManagerDownloadBinding::setSelected(QObject *item, bool selected)
{
    vmOf(item)->setSelected(selected, true);
}

bool ManagerDownloadBinding::isInDownload(QObject *item) const
{
    return vmOf(item)->isInDownload();
}

bool ManagerDownloadBinding::isFinished(QObject *item) const
{
    return vmOf(item)->fileStatus() == DownloadFileStatus::downloadSuccess;
}

QCoro::Task<QString> ManagerDownloadBinding::getLocalFilePath(QObject *item)
{
    // The weak pointer turns a null item into an empty path. After the wait only the local path is
    // used, so this coroutine does not touch the item or the binding again.
    QPointer<DownloadFileViewModel> vm = vmOf(item);
    if (!vm)
        co_return QString();
    const QString path = co_await vm->getLocalFilePath();
    co_return path;
}

void ManagerDownloadBinding::startAll()
{
    if (m_manager)
        m_manager->startAllDownloading(m_type);
}

void ManagerDownloadBinding::stopAll()
{
    if (m_manager)
        m_manager->stopAllDownloading(m_type);
}

void ManagerDownloadBinding::retryAll()
{
    // The task is given to m_work, so the caller has nothing to await; deleteAllSelected returns
    // its task instead.
    if (m_manager)
        m_work.start(m_manager->retryAllFailedDownload(m_type));
}

QCoro::Task<> ManagerDownloadBinding::deleteAllSelected()
{
    const QPointer<DownloadManager> manager = m_manager;
    // m_type is read when the call is made, and no member is used after the wait.
    if (manager)
        co_await manager->deleteAllSelectedData(m_type);
}

void ManagerDownloadBinding::startDownload(QObject *item)
{
    if (m_manager)
        m_manager->startDownload(vmOf(item));
}

void ManagerDownloadBinding::stopDownload(QObject *item)
{
    if (m_manager)
        m_manager->stopDownload(vmOf(item));
}
