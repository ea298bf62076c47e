/*
 * Shows one download list as a tab: a stack of empty label, loading view and list over a binding
 * that holds the rows and carries out the actions. The list view reports taps with their position,
 * and the page uses the delegate's geometry to tell header button, row button and plain row apart.
 * Ticks go to the binding, which reports the count back. Opening and sharing wait for the local
 * path in tasks started on m_work.
 */
#include "transport/internal/download_list_page.h"

#include "transport/internal/manager_download_binding.h"
#include "transport/internal/transfer_list_delegate.h"
#include "transport/internal/transfer_list_model.h"
#include "transport/internal/transfer_list_view.h"
#include "transport/transfer_open_hooks.h"

#include <core/logger/log.h>
#include <session/session.h>
#include <transfer_ui/share/share_file_util.h>

#include <QLabel>
#include <QStackedLayout>

namespace {
QString suffixOf(DownloadListTarget type)
{
    return type == DownloadListTarget::album ? QStringLiteral("album") : QStringLiteral("storage");
}
}  // namespace

DownloadListPage::DownloadListPage(Session *session, DownloadListTarget type, SelectCallback selectCallback,
                                   QWidget *parent)
    : TransferTab(std::move(selectCallback), parent), m_type(type)
{
    setObjectName(QStringLiteral("downloadTab_") + suffixOf(type));
    m_stack = new QStackedLayout(this);
    m_empty = new QLabel(
        type == DownloadListTarget::album ? QStringLiteral("暂无保存记录") : QStringLiteral("暂无下载记录"), this);
    m_empty->setObjectName(QStringLiteral("downloadEmpty_") + suffixOf(type));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("background:white;color:#999999;font-size:14px;"));
    // The first widget added becomes the current one, so a page without a binding goes on showing
    // the empty label.
    m_stack->addWidget(m_empty);
    m_loading = buildLoadingView(QStringLiteral("downloadLoading_") + suffixOf(type), this);
    m_stack->addWidget(m_loading);
    // An installed factory wins; the session's download manager is used only when the factory is
    // absent or returns null.
    m_binding = DownloadListBinding::create(type, this);
    if (!m_binding && session)
        m_binding = new ManagerDownloadBinding(
            session->downloads(), type == DownloadListTarget::album ? DownloadType::album : DownloadType::storage,
            this);
    if (!m_binding) {
        Log::shared().warning(QStringLiteral("download"), QStringLiteral("download list without a data source"));
        return;
    }
    m_binding->setSelectCallback([this](int count, bool all) { report(count, all); });
    m_model = new TransferListModel(m_binding, this);
    m_view = new TransferListView(this);
    m_view->setObjectName(QStringLiteral("downloadList_") + suffixOf(type));
    m_view->setItemDelegate(new TransferListDelegate(session ? &session->login() : nullptr, m_view));
    m_view->setModel(m_model);
    m_stack->addWidget(m_view);
    // Connected before initialize(), so a change signalled while the rows are read is not missed.
    // The explicit refresh at the end picks the view even if no signal came.
    connect(m_binding, &TransferSections::structureChanged, this, &DownloadListPage::refreshEmpty);
    connect(m_view, &TransferListView::tapped, this,
            [this](const QModelIndex &index, const QPoint &pos) { onTapped(index.row(), pos); });
    connect(m_view, &TransferListView::longPressed, this,
            [this](const QModelIndex &index) { onLongPressed(index.row()); });
    m_binding->initialize();
    m_model->sync();
    refreshEmpty();
}

// Loading wins over both other views, and the list is shown only with data. The cast gives the two
// branches of the conditional a common type.
void DownloadListPage::refreshEmpty()
{
    if (m_binding && m_binding->isLoading())
        m_stack->setCurrentWidget(m_loading);
    else
        m_stack->setCurrentWidget(m_binding && m_binding->hasData() ? static_cast<QWidget *>(m_view) : m_empty);
}

void DownloadListPage::updateSelectState(bool isSelectMode)
{
    m_isSelectMode = isSelectMode;
    if (m_model)
        m_model->setSelectMode(isSelectMode);
    // Leaving select mode clears the ticks, so none are carried into the next selection.
    if (!isSelectMode)
        selectAll(false);
}

void DownloadListPage::selectAll(bool selected)
{
    if (m_binding)
        m_binding->setAllDataSelected(selected);
    if (m_view)
        m_view->viewport()->update();
}

QCoro::Task<> DownloadListPage::deleteAllSelected()
{
    // Only this local is used, so nothing touches the page once the await returns.
    QPointer<DownloadListBinding> binding = m_binding;
    if (binding)
        co_await binding->deleteAllSelected();
}

void DownloadListPage::onTapped(int row, const QPoint &pos)
{
    const TransferRowData d = m_model->rowData(row);
    const QRect rect = m_view->visualRect(m_model->index(row));
    if (d.kind == TransferRowData::Kind::header) {
        if (!TransferListDelegate::headerButtonRect(rect, d).contains(pos))
            return;
        // Section 0 switches between stopping and starting all, section 1 retries; a button in
        // another section's header does nothing.
        if (d.section == 0) {
            // Tested again at the tap: the label may be a frame old.
            if (m_binding->hasDownloadingStatusFile())
                m_binding->stopAll();
            else
                m_binding->startAll();
        } else if (d.section == 1) {
            m_binding->retryAll();
        }
        return;
    }
    QObject *item = m_model->itemAt(row);
    if (d.kind != TransferRowData::Kind::row || !item)
        return;
    // In select mode a tap on the button area ticks the row like a tap elsewhere. Otherwise that
    // area ends the tap even when it holds no button, so the file is not opened by it.
    if (!m_isSelectMode && TransferListDelegate::trailingRect(rect, d).contains(pos)) {
        switch (d.trailing) {
            case TransferRowData::Trailing::stopButton:
                m_binding->stopDownload(item);
                break;
            case TransferRowData::Trailing::startButton:
                m_binding->startDownload(item);
                break;
            case TransferRowData::Trailing::share:
                m_work.start(share(item));
                break;
            default:
                break;
        }
        return;
    }
    didSelectCell(item, m_isSelectMode);
}

void DownloadListPage::onLongPressed(int row)
{
    QObject *item = m_model->itemAt(row);
    if (m_isSelectMode || !item || m_model->rowData(row).kind != TransferRowData::Kind::row)
        return;
    // Reported before the tick, so the count that the tick brings comes second. The call below
    // passes true because m_isSelectMode may still be false here.
    report(-1, false);
    didSelectCell(item, true);
}

void DownloadListPage::didSelectCell(QObject *item, bool isSelectMode)
{
    if (isSelectMode) {
        m_binding->setSelected(item, !m_binding->isSelected(item));
        return;
    }
    if (m_binding->isFinished(item))
        m_work.start(openFinished(item));
}

QCoro::Task<> DownloadListPage::openFinished(QPointer<QObject> item)
{
    QPointer<DownloadListPage> self(this);
    // Read before the await, because the item may be gone afterwards.
    const QString name = m_binding->displayName(item);
    const QString path = co_await m_binding->getLocalFilePath(item);
    if (!self || !item)
        co_return;
    if (TransferOpenHooks::instance().openLocalFile)
        TransferOpenHooks::instance().openLocalFile(name, path);
}

QCoro::Task<> DownloadListPage::share(QPointer<QObject> item)
{
    QPointer<DownloadListPage> self(this);
    const QString name = m_binding->displayName(item);
    const QString path = co_await m_binding->getLocalFilePath(item);
    // An empty path means there is no local copy, so no menu opens. The page itself is tested
    // because it serves as the menu's context.
    if (!self || !item || path.isEmpty())
        co_return;
    ShareFileUtil::popPhotoUploadMenu(name, path, this, true);
}
