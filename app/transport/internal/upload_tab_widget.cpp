/*
 * Builds the upload tab and connects it to the upload side. The source feeds the sections, the
 * sections feed the model and the model feeds the view; taps and long presses come back as row
 * numbers, which the model turns into items again. From there a tap controls an upload, toggles a
 * tick or opens a file, locally if it still exists and from the NAS otherwise. A stack shows the
 * loading view, the empty label or the list, and refreshEmpty picks among them. Without a list
 * model the constructor stops early, so the operations the page calls check their pointers first.
 */
#include "transport/internal/upload_tab_widget.h"

#include "transport/internal/transfer_list_delegate.h"
#include "transport/internal/transfer_list_model.h"
#include "transport/internal/transfer_list_view.h"
#include "transport/internal/upload_list_actions.h"
#include "transport/internal/upload_sections.h"
#include "transport/transfer_open_hooks.h"

#include <bridge/nas_event_plugin.h>
#include <core/logger/log.h>
#include <core/utils/common_utils.h>
#include <login/repository/login_state.h>
#include <protocol/entity/nas_file.h>
#include <protocol/file_list_const/file_list_const.h>
#include <session/session.h>
#include <upload/upload_data_source.h>
#include <widget/global.h>

#include <QFileInfo>
#include <QLabel>
#include <QStackedLayout>

namespace {
// Both parameters are taken by value: they live in the coroutine's frame, whereas references could
// dangle once the caller has returned during the await.
QCoro::Task<> playVideo(QPointer<LoginState> login, NasFile file)
{
    filePrint(QStringLiteral("click video File with: ") + file.toString());
    if (!CommonUtils::checkConnected())
        co_return;
    filePrint(QStringLiteral("prepare to convert videoFile: ") + file.toString());
    const std::optional<QString> url = co_await file.getDownloadURL(login);
    filePrint(QStringLiteral("return convertURL: ") + url.value_or(QString()));
    // A missing address and an empty one are treated alike: nothing is played.
    if (url && !url->isEmpty())
        NasEventPlugin::instance().requestVideoPlay(*url, file.name.value_or(QString()));
}
}  // namespace

UploadTabWidget::UploadTabWidget(Session *session, SelectCallback selectCallback, QWidget *parent)
    : TransferTab(std::move(selectCallback), parent)
    , m_login(session ? &session->login() : nullptr)
    , m_actions(UploadListActions::forSession(session))
{
    setObjectName(QStringLiteral("uploadTab"));
    m_stack = new QStackedLayout(this);
    m_empty = new QLabel(QStringLiteral("暂无上传记录"), this);
    m_empty->setObjectName(QStringLiteral("uploadEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("background:white;color:#999999;font-size:14px;"));
    m_stack->addWidget(m_empty);
    m_loading = buildLoadingView(QStringLiteral("uploadLoading"), this);
    m_stack->addWidget(m_loading);
    m_source = m_actions ? m_actions->dataSource() : nullptr;
    // The empty label was added to the stack first and so is its current page; returning here
    // leaves it showing.
    if (!m_source) {
        Log::shared().warning(QStringLiteral("upload"), QStringLiteral("upload list without a list model"));
        return;
    }
    m_sections = new UploadSections(m_source, this);
    m_model = new TransferListModel(m_sections, this);
    m_view = new TransferListView(this);
    m_view->setObjectName(QStringLiteral("uploadList"));
    // The view does not take ownership of a delegate set on it, so the delegate is given the view
    // as its parent.
    m_view->setItemDelegate(new TransferListDelegate(m_login, m_view));
    m_view->setModel(m_model);
    m_stack->addWidget(m_view);
    connect(m_source, &UploadDataSource::changed, this, &UploadTabWidget::refreshEmpty);
    connect(m_view, &TransferListView::tapped, this,
            [this](const QModelIndex &index, const QPoint &pos) { onTapped(index.row(), pos); });
    connect(m_view, &TransferListView::longPressed, this,
            [this](const QModelIndex &index) { onLongPressed(index.row()); });
    // Registering again replaces the listener of an earlier tab.
    m_source->setSelectChangedCallback([this](bool all, int count) { report(count, all); });
    // Reading the records may finish after the tab is closed, so both callbacks go through a
    // guarded pointer instead of a bare this.
    QPointer<UploadTabWidget> self(this);
    m_work.start(m_source->initialize([self] {
        if (self)
            self->m_model->sync();
    }),
                 [self] {
                     if (self)
                         self->refreshEmpty();
                 });
    // Settles the first page without waiting for the callbacks: the loading view while records are
    // being read, or the list at once if the source was loaded already.
    refreshEmpty();
}

void UploadTabWidget::refreshEmpty()
{
    // The loaded check comes first, because a source still being read may have no data yet, and
    // the label would then claim that there are no records.
    if (m_source && !m_source->isLoaded())
        m_stack->setCurrentWidget(m_loading);
    else
        m_stack->setCurrentWidget(m_source && m_source->hasData() ? static_cast<QWidget *>(m_view) : m_empty);
}

void UploadTabWidget::updateSelectState(bool isSelectMode)
{
    m_isSelectMode = isSelectMode;
    if (m_model)
        m_model->setSelectMode(isSelectMode);
    // Ticks are cleared only on leaving the mode. Entering must keep them, since a long press
    // turns the mode on and ticks its row in one go.
    if (!isSelectMode)
        selectAll(false);
}

void UploadTabWidget::selectAll(bool selected)
{
    if (!m_source)
        return;
    m_source->setAllDataSelected(selected);
    // Ticks changed without item reports: repaint what is shown.
    if (m_view)
        m_view->viewport()->update();
}

QCoro::Task<> UploadTabWidget::deleteAllSelected()
{
    // The actions stay while their delete runs, whether or not the tab does.
    const std::shared_ptr<UploadListActions> actions = m_actions;
    // Nothing of the tab is used after the await, only the local pointer. Without actions the task
    // completes at once.
    if (actions)
        co_await actions->deleteAllSelectedData();
}

void UploadTabWidget::startAll()
{
    if (m_actions)
        m_actions->startAllUploading();
}

void UploadTabWidget::stopAll()
{
    if (m_actions)
        m_actions->stopAllUploading();
}

void UploadTabWidget::retryAll()
{
    if (m_actions)
        m_actions->retryAllFailedUpload();
}

void UploadTabWidget::startUpload(UploadItemVModel *item)
{
    if (m_actions)
        m_actions->startUpload(item);
}

void UploadTabWidget::stopUpload(UploadItemVModel *item)
{
    if (m_actions)
        m_actions->stopUpload(item);
}

void UploadTabWidget::onTapped(int row, const QPoint &pos)
{
    const TransferRowData d = m_model->rowData(row);
    // This rectangle and the tap position are both in viewport coordinates, so the delegate's
    // areas can be tested against the position without shifting either.
    const QRect rect = m_view->visualRect(m_model->index(row));
    if (d.kind == TransferRowData::Kind::header) {
        if (!TransferListDelegate::headerButtonRect(rect, d).contains(pos))
            return;
        // Whether to pause or start is asked of the source at the moment of the tap, not read from
        // the painted label.
        if (d.section == 0) {
            if (m_source->hasUploadingStatusFile())
                stopAll();
            else
                startAll();
        } else if (d.section == 1) {
            retryAll();
        }
        return;
    }
    if (d.kind != TransferRowData::Kind::row)
        return;
    auto *item = qobject_cast<UploadItemVModel *>(m_model->itemAt(row));
    // A row of the windowed section that has not been read yet has no item, so a tap on it does
    // nothing.
    if (!item)
        return;
    // The right edge takes the tap even when it holds only text: on a waiting row it neither
    // starts, stops nor opens anything. In selection mode the edge has no role of its own and the
    // whole row toggles.
    if (!m_isSelectMode && TransferListDelegate::trailingRect(rect, d).contains(pos)) {
        if (d.trailing == TransferRowData::Trailing::stopButton)
            stopUpload(item);
        else if (d.trailing == TransferRowData::Trailing::startButton)
            startUpload(item);
        return;
    }
    didSelectCell(item, m_isSelectMode);
}

void UploadTabWidget::onLongPressed(int row)
{
    // Count -1 asks the page to toggle the mode, so reporting it while the mode is on would switch
    // it off; a long press is therefore ignored then.
    if (m_isSelectMode || m_model->rowData(row).kind != TransferRowData::Kind::row)
        return;
    auto *item = qobject_cast<UploadItemVModel *>(m_model->itemAt(row));
    if (!item)
        return;
    // The mode is requested before the row is ticked. The next call passes true itself, so the
    // tick does not depend on the page having already updated m_isSelectMode.
    report(-1, false);
    didSelectCell(item, true);
}

void UploadTabWidget::didSelectCell(UploadItemVModel *item, bool isSelectMode)
{
    if (isSelectMode) {
        item->setSelected(!item->isSelected(), true);
        return;
    }
    // Outside selection mode only a finished upload can be opened; tapping the body of a running
    // or failed row does nothing.
    if (item->fileStatus() != UploadFileStatus::uploadSuccess)
        return;
    const QString path = item->getRealFilePath();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // An existing local file ends the matter even when no hook is installed; the remote copy
        // is not tried as a substitute.
        if (TransferOpenHooks::instance().openLocalFile)
            TransferOpenHooks::instance().openLocalFile(item->fileName(), path);
        return;
    }
    Log::shared().warning(QStringLiteral("fileReader"),
                          QStringLiteral("路径：") + path + QStringLiteral(",本地文件已不存在"));
    // The remote file is described by name and remote path alone, both taken from the upload
    // record; its other fields keep their defaults.
    NasFile file;
    file.name = item->fileName();
    file.path = item->uploadModelData().remotePath;
    openRemoteFile(file);
}

void UploadTabWidget::openRemoteFile(const NasFile &file)
{
    // Checked before the hook, so a suspended account gets the message whichever way files are
    // opened. Without a login object the check is passed over.
    if (m_login && m_login->isSuspended()) {
        showToast(QStringLiteral("停机中，不支持文件预览"));
        return;
    }
    // An installed hook replaces everything below, including the check of the file type.
    if (TransferOpenHooks::instance().openRemoteFile) {
        TransferOpenHooks::instance().openRemoteFile(file);
        return;
    }
    const std::optional<FileType> type = file.fileType();
    // An unknown type is refused like an unsupported one. This also guarantees that type holds a
    // value in the code that follows.
    if (!type || (type->type != MediaType::image && type->type != MediaType::audio && !file.isDocType() &&
                  type->type != MediaType::video)) {
        showToast(QStringLiteral("暂不支持该类文件的打开或预览～"));
        return;
    }
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        return;
    // The preview pages are handed a list and a position in it; a single file becomes a list of
    // one at index 0.
    const QVariantMap files{{QStringLiteral("files"), QVariantList{QVariant::fromValue(file.toUniqueKey())}},
                            {QStringLiteral("index"), 0},
                            {QStringLiteral("path"), file.intactPath().value_or(QString())}};
    if (type->type == MediaType::video) {
        // A video needs its address fetched first, so it goes to a coroutine instead of a page.
        // That coroutine works on copies and uses nothing of the tab.
        unownedStart(playVideo(m_login, file));
        return;
    }
    if (type->type == MediaType::image)
        navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), files);
    else if (type->type == MediaType::audio)
        navigator->pushNamed(QStringLiteral("/play/audio/online"), files);
    else if (file.isDocType())
        navigator->pushNamed(QStringLiteral("/preview/doc/online"), files);
    else
        showToast(QStringLiteral("暂不支持该类文件的打开或预览～"));
}
