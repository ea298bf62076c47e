/*
 * Presents the upload source as the three sections the list model reads, and turns each item into
 * the texts, icon and button its row paints. Section numbers are cast straight to
 * UploadFileStatus, so the order of that enum and the cases in the header texts have to agree.
 * Items are watched from the moment they are first handed out, which is how their changes get back
 * to the model. Once the source is gone, counts are zero and items null, so the list reads as
 * empty.
 */
#include "transport/internal/upload_sections.h"

#include <core/file_types/file_types.h>
#include <core/utils/common_utils.h>
#include <upload/upload_data_source.h>

namespace {
QString iconFor(const QString &name)
{
    // Only the part after the last dot counts: "a.tar.gz" is looked up as "gz", and a name ending
    // in a dot as an empty type.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without a dot is still a file: it gets the unknown type, not the folder.
    return FileTypes::getAssetImage(FileTypes::getFileType(dot < 0 ? QString() : name.mid(dot + 1)));
}
}  // namespace

UploadSections::UploadSections(UploadDataSource *source, QObject *parent) : TransferSections(parent), m_source(source)
{
    // The source's signals are passed straight on; no copy of the rows is kept here that would
    // need updating first.
    connect(source, &UploadDataSource::changed, this, &TransferSections::structureChanged);
    connect(source, &UploadDataSource::rowsRead, this, &TransferSections::rowsRead);
}

int UploadSections::rowCount(int section) const
{
    return m_source ? m_source->rowCount(UploadFileStatus(section)) : 0;
}

QObject *UploadSections::item(int section, int row) const
{
    if (!m_source)
        return nullptr;
    UploadItemVModel *item = m_source->rowAt(UploadFileStatus(section), row);
    // Watching starts on hand-out, so a row nobody has asked for costs no connection.
    if (item)
        watch(item, windowed(section));
    return item;
}

bool UploadSections::windowed(int section) const
{
    return UploadFileStatus(section) == UploadFileStatus::uploadSuccess;
}

int UploadSections::indexOf(int section, QObject *item) const
{
    return m_source ? m_source->indexOf(UploadFileStatus(section), static_cast<UploadItemVModel *>(item)) : -1;
}

void UploadSections::watch(UploadItemVModel *item, bool byPlace) const
{
    // The same item can be handed out many times. Without this check each time would add another
    // connection, and one change would be announced repeatedly.
    if (m_watched.contains(item))
        return;
    m_watched.insert(item);
    // Items are listed through const methods, but the receiver of a connection and the emitter of
    // a signal must be non-const.
    auto *self = const_cast<UploadSections *>(this);
    connect(item, &UploadItemVModel::changed, self, [self, item] { emit self->itemChanged(item); });
    // The list model drops rows before it notifies; a row it holds by its item, deleted
    // meanwhile, must leave the list before anything paints it. A row of a windowed section is
    // held by its place: its item goes with its window, which moves no row.
    connect(item, &QObject::destroyed, self, [self, item, byPlace] {
        // The address serves only as a key here, as the item is already being destroyed. Were it
        // left in the two tables, a new item allocated at the same address would pass for watched,
        // and so never report changes, and would show the old item's icon. Both removals come
        // before structureChanged, so whoever re-reads the list on that signal finds the tables up
        // to date.
        self->m_watched.remove(item);
        self->m_icons.remove(item);
        if (!byPlace)
            emit self->structureChanged();
    });
}

TransferRowData UploadSections::header(int section) const
{
    // Kind and section keep their defaults here and in rowData; a caller that relies on them has
    // to set them itself.
    TransferRowData d;
    const int n = rowCount(section);
    // The empty title returned here means no header. A count above zero also proves that m_source
    // is alive, which case 0 relies on when it uses the pointer unchecked.
    if (n == 0)
        return d;
    switch (section) {
        case 0:
            // One running upload is enough to make the button pause all. The tab asks the source
            // the same question on a tap, so label and action agree.
            d.title = QStringLiteral("正在上传(%1)").arg(n);
            d.buttonTitle =
                m_source->hasUploadingStatusFile() ? QStringLiteral("全部暂停") : QStringLiteral("全部上传");
            break;
        case 1:
            d.title = QStringLiteral("上传失败(%1)").arg(n);
            d.buttonTitle = QStringLiteral("全部重试");
            break;
        default:
            d.title = QStringLiteral("上传成功(%1)").arg(n);
            break;
    }
    return d;
}

bool UploadSections::hasFooter(int section) const
{
    // With three failed rows section 1 has a footer, with none it has not; the finished section,
    // being last, never gets one.
    return section < 2 && rowCount(section) > 0;
}

TransferRowData UploadSections::rowData(QObject *object, int section, bool selectMode) const
{
    Q_UNUSED(section);
    auto *item = static_cast<UploadItemVModel *>(object);
    TransferRowData d;
    d.name = item->fileName();
    // The icon is worked out once per item and then reused on each later call, until the item is
    // destroyed.
    auto icon = m_icons.constFind(object);
    if (icon == m_icons.constEnd())
        icon = m_icons.insert(object, iconFor(item->fileName()));
    d.icon = *icon;
    d.selected = item->isSelected();
    d.selectMode = selectMode;
    d.startIcon = QStringLiteral("assets/images/download/upload_start.png");
    // The look follows the item's own status and not the section passed in. Fields a case does not
    // set keep their defaults, so a finished row has no progress or speed text.
    switch (item->fileStatus()) {
        case UploadFileStatus::uploading:
            d.look = TransferRowData::Look::inProgress;
            d.progress = item->uploadProgressRatio();
            d.progressText = item->uploadProgressDec();
            d.showSpeed = item->showSpeedDesc();
            d.speedText = d.showSpeed ? item->speedDesc() : QString();
            // In selection mode only the progress text stays.
            d.leftText = d.progressText;
            // An item can have upload_finish as its status while its file status is still
            // uploading; it then shows the verifying text. Whatever is not named here, such as a
            // paused item, gets the start button.
            switch (item->status()) {
                case UploadStatus::waiting:
                    d.trailing = TransferRowData::Trailing::waitingText;
                    break;
                case UploadStatus::upload_finish:
                    d.trailing = TransferRowData::Trailing::verifyingText;
                    break;
                case UploadStatus::uploading:
                    d.trailing = TransferRowData::Trailing::stopButton;
                    break;
                default:
                    d.trailing = TransferRowData::Trailing::startButton;
                    break;
            }
            break;
        case UploadFileStatus::uploadFailed:
            d.look = TransferRowData::Look::failed;
            // The one failure the user can mend on the NAS is named; the rest read alike.
            d.failText = item->error() == UploadError::nameTaken ? QStringLiteral("上传失败，已有相同名字的文件")
                                                                 : QStringLiteral("上传失败");
            d.trailing = TransferRowData::Trailing::startButton;
            break;
        case UploadFileStatus::uploadSuccess:
            d.look = TransferRowData::Look::finished;
            d.leftText = item->finishTimeFormatString();
            d.rightText = CommonUtils::formatBytes(item->totalSize());
            d.trailing = TransferRowData::Trailing::none;
            break;
    }
    return d;
}
