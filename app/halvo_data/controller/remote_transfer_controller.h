#pragma once

#include <http/request_scope.h>

#include "halvo_data/entity/remote_task.h"
#include <clone_data/view_model/poll_timer.h>
#include <find_data/response_error.h>
#include <http/http_response.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class CancelToken;
class LoginState;
class RemoteHttpClient;
class RemoteTaskRows;

/**
 * The user's recording-copy tasks, unfinished ones above finished ones, 20 a page. While any task
 * is unfinished the list is polled every 3 s (one request for everything loaded so far); the poll
 * stops at the first answer with no unfinished task and when the controller closes. A tick never
 * starts while a load or poll waits for its answer.
 *
 * Failed loads keep the lists and are published through responseError(), once per failure; a
 * thrown-out answer (a task of the wrong shape) fails the load as a whole. UI loop only.
 */
class RemoteTransferController : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{3000};
    static constexpr int kPageSize = 20;

    // login: the user whose tasks these are; every request carries its token only. The poll runs
    // on the given timer (the event loop's when none).
    explicit RemoteTransferController(LoginState *login, std::unique_ptr<PollTimer> timer = {},
                                      QObject *parent = nullptr);
    ~RemoteTransferController() override;

    // `init`, and the poll started (the first load stops it again).
    void onInit();
    // Cancels the request in flight and stops the poll.
    void onClose();

    RefreshState state() const override { return m_state; }
    int count() const override { return int(m_completed.size() + m_uncompleted.size()); }
    bool isEmpty() const override { return count() == 0; }
    bool nomore() const override { return !m_hasMore; }
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;
    // The poll's reload of every task listed.
    QCoro::Task<void> doAutoRefresh();

    const QList<RemoteTask> &completedTasks() const { return m_completed; }
    const QList<RemoteTask> &uncompletedTasks() const { return m_uncompleted; }
    int pageNumber() const { return m_pageNum; }
    bool isPolling() const { return m_timer->isActive(); }

    // Whether the task's copy is on the NAS; every other outcome publishes its error.
    QCoro::Task<bool> isRemoteTaskFileExist(RemoteTask task);
    // The address the host plays a finished task's copy from; none when the copy is not on the
    // NAS (its error is published) or no address could be made.
    QCoro::Task<std::optional<QString>> playAddress(RemoteTask task);
    void cancelRequestImmediately();

signals:
    void updated();
    void responseError(const ResponseError &error);

private:
    // The tasks of an answer; throws out the whole answer (none, and the reason) on a bad shape.
    static std::optional<QList<RemoteTask>> parseTasks(const HttpResponse &answer, QString *error);
    void distribute(const QList<RemoteTask> &tasks);
    void sortLists();
    void setupTimer();
    CancelToken *cancelToken();
    void notify();
    void publish(int code, const QString &message);

    QPointer<LoginState> m_login;
    // Shared with the requests, so an answer after this went touches nothing freed.
    std::shared_ptr<RemoteHttpClient> m_recordings;
    std::unique_ptr<PollTimer> m_timer;
    QList<RemoteTask> m_completed;
    QList<RemoteTask> m_uncompleted;
    RefreshState m_state = RefreshState::init;
    QPointer<CancelToken> m_cancelToken;
    ResponseError m_lastError;
    bool m_hasMore = false;
    int m_pageNum = 1;
    RemoteTaskRows *m_rows = nullptr;
    RequestScope m_work;
};
