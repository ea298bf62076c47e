#pragma once

#include <http/request_scope.h>

#include <clone_data/view_model/poll_timer.h>
#include <halvo_data/entity/remote_task.h>

#include <QCoroTask>
#include <QWidget>

#include <memory>

class CommonRefreshWidget;
class LoginState;
class RemoteTransferController;
struct ResponseError;

/**
 * "我的转存": the recording-copy tasks, unfinished ones above the finished ones, polled every 3 s
 * while one is unfinished and never after the page has gone. A tap on a copied recording has the
 * host play its copy on the NAS. Object names: "remoteTransferListPage", "remoteTaskList" (the
 * refresh list).
 */
class RemoteTransferListPage : public QWidget
{
    Q_OBJECT
public:
    // login: the user whose tasks are listed. The poll runs on the given timer (the event loop's
    // when none).
    explicit RemoteTransferListPage(LoginState *login, std::unique_ptr<PollTimer> timer = {},
                                    QWidget *parent = nullptr);
    ~RemoteTransferListPage() override;

    RemoteTransferController *controller() const { return m_controller; }
    CommonRefreshWidget *refreshList() const { return m_refresh; }

    // Plays a copied task through the host; true when the play request went out.
    QCoro::Task<bool> playTask(RemoteTask task);
    // The system back: false keeps the page (a load was cancelled instead).
    QCoro::Task<bool> handleWindowPop();

private:
    void tapRow(int row);

    RemoteTransferController *m_controller;
    CommonRefreshWidget *m_refresh = nullptr;
    RequestScope m_work;
};
