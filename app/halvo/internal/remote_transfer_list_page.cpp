/*
 * Shows the copy-task list and plays a finished copy when its row is tapped.
 * RemoteTransferController does the loading and supplies the row model. The constructor connects
 * its signals, starts it and then hands it to the refresh list, which draws rows through
 * RemoteTaskDelegate. A tap goes from the view through tapRow, which filters out rows that can't
 * be played, to playTask, which asks the controller for an address and passes it to the host. The
 * destructor and handleWindowPop clear the loading indicator, which is reached through static
 * calls and does not belong to the page.
 */
#include "halvo/internal/remote_transfer_list_page.h"

#include "halvo/internal/remote_task_delegate.h"

#include <bridge/nas_event_plugin.h>
#include <halvo_data/controller/remote_task_rows.h>
#include <halvo_data/controller/remote_transfer_controller.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/loading/custom_loading.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/window_mx.h>

#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

RemoteTransferListPage::RemoteTransferListPage(LoginState *login, std::unique_ptr<PollTimer> timer, QWidget *parent)
    : QWidget(parent), m_controller(new RemoteTransferController(login, std::move(timer), this))
{
    setObjectName(QStringLiteral("remoteTransferListPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#remoteTransferListPage{background:#F5F7F9;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new CommonTextAppBar(QStringLiteral("我的转存"), CommonTextAppBarOptions{}));

    // Connected before onInit, so an error raised from there on already has a listener.
    connect(m_controller, &RemoteTransferController::responseError, this, [](const ResponseError &error) {
        WindowMx::errorToast(error.code, QStringLiteral("服务器异常，请稍后再试"), error.message);
    });
    m_controller->onInit();
    CommonRefreshWidget::Options options;
    options.showToast = false;
    options.stateBuilder = [](QWidget *, RefreshState state) -> QWidget * {
        if (state != RefreshState::empty)
            return nullptr;
        return new CommonEmptyWidget(QStringLiteral("这里没有更多的转存文件哦～"),
                                     QStringLiteral("assets/images/ic_folder_empty.png"));
    };
    m_refresh = new CommonRefreshWidget(m_controller, new RemoteTaskDelegate(this), options);
    m_refresh->setObjectName(QStringLiteral("remoteTaskList"));
    // Headers, rows and the divider differ in height.
    m_refresh->listView()->setUniformItemSizes(false);
    connect(m_refresh->listView(), &QListView::clicked, this,
            [this](const QModelIndex &index) { tapRow(index.row()); });
    // A poll changes the rows without the list asking: it shows them at once.
    QPointer<CommonRefreshWidget> list = m_refresh;
    connect(m_controller, &RemoteTransferController::updated, this, [list] {
        if (list)
            list->listView()->viewport()->update();
    });
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("remoteTaskBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("#remoteTaskBody{background:white;}"));
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(m_refresh);
    column->addWidget(body, 1);
}

RemoteTransferListPage::~RemoteTransferListPage()
{
    // In these two states the indicator may still be up for this page's load, and it would outlive
    // the page.
    if (m_controller->state() == RefreshState::loading || m_controller->state() == RefreshState::init)
        CustomLoading::dismiss();
    m_controller->onClose();
}

void RemoteTransferListPage::tapRow(int row)
{
    // A failed cast and a row without an entry both end as a null entry, so the single check below
    // covers them along with headers, the divider and unfinished tasks.
    const auto *rows = qobject_cast<const RemoteTaskRows *>(m_controller->rows());
    const RemoteTaskRows::Entry *entry = rows ? rows->entryAt(row) : nullptr;
    if (!entry || entry->kind != RemoteTaskRows::Kind::row || entry->task.state != RemoteTaskStatus::success)
        return;
    m_work.start(playTask(entry->task));
}

// Takes the task by value, so a poll that changes the rows during the wait can't alter it. The
// name is copied out first because the task is moved into the request.
QCoro::Task<bool> RemoteTransferListPage::playTask(RemoteTask task)
{
    QPointer<RemoteTransferListPage> self(this);
    const QString name = task.fileName.value_or(QString());
    const std::optional<QString> url = co_await m_controller->playAddress(std::move(task));
    // The page may have been destroyed during the wait, so self is tested before anything else is
    // done.
    if (!self || !url)
        co_return false;
    NasEventPlugin::instance().requestVideoPlay(*url, name);
    co_return true;
}

QCoro::Task<bool> RemoteTransferListPage::handleWindowPop()
{
    // The first back during a load cancels it and keeps the page; with no indicator showing, the
    // next one returns true.
    if (CustomLoading::isShow()) {
        m_controller->cancelRequestImmediately();
        CustomLoading::dismiss();
        co_return false;
    }
    co_return true;
}
