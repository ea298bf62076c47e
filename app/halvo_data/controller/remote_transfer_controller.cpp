/*
 * Keeps two lists of copy tasks in step with the server, through paged loads and a timed reload,
 * and hands them to the row model. Both kinds of load take the same path: mark the state as
 * loading, await the answer, parse it as a whole, split it by finished or not, sort, then notify.
 * They share the lists, the state, the timer and one cancel token. After each await the coroutines
 * check a QPointer to the controller before touching a member, since it may have been destroyed
 * meanwhile.
 */
#include "halvo_data/controller/remote_transfer_controller.h"

#include "halvo_data/controller/remote_task_rows.h"

#include "halvo_data/http/remote_http_client.h"
#include "halvo_data/internal/entity/halvo_util.h"
#include <core/json/safety_json.h>
#include <http/cancel_token.h>
#include <login/repository/login_state.h>

#include <redact/redact.h>

#include <algorithm>

RemoteTransferController::RemoteTransferController(LoginState *login, std::unique_ptr<PollTimer> timer,
                                                   QObject *parent)
    : QObject(parent)
    , m_login(login)
    , m_recordings(std::make_shared<RemoteHttpClient>(login))
    , m_timer(timer ? std::move(timer) : std::make_unique<QtPollTimer>())
{
    // The QObject parent owns the model, so the pointer is never deleted by hand.
    m_rows = new RemoteTaskRows(this);
}

RemoteTransferController::~RemoteTransferController()
{
    // Has to run in the destructor's body, while the token and the timer still exist.
    onClose();
}

void RemoteTransferController::onInit()
{
    m_state = RefreshState::init;
    setupTimer();
}

void RemoteTransferController::onClose()
{
    // Reaches the list requests only; the existence check takes its token from m_work.
    cancelRequestImmediately();
    m_timer->stop();
}

QAbstractItemModel *RemoteTransferController::rows()
{
    return m_rows;
}

CancelToken *RemoteTransferController::cancelToken()
{
    if (!m_cancelToken)
        m_cancelToken = new CancelToken(this);
    return m_cancelToken;
}

void RemoteTransferController::cancelRequestImmediately()
{
    // A cancelled token cancels every request it is given later, so the next request gets a new one.
    if (m_cancelToken) {
        m_cancelToken->cancel();
        // Deletion waits for the event loop, so code still running with this token does not lose
        // it under its feet.
        m_cancelToken->deleteLater();
        m_cancelToken = nullptr;
    }
}

void RemoteTransferController::notify()
{
    // The rows are rebuilt before the signal, so a slot on updated() finds them matching the
    // lists.
    m_rows->rebuild(m_uncompleted, m_completed);
    emit updated();
}

void RemoteTransferController::publish(int code, const QString &message)
{
    m_lastError = ResponseError{code, message};
    emit responseError(m_lastError);
}

void RemoteTransferController::setupTimer()
{
    QPointer<RemoteTransferController> self(this);
    m_timer->start(kPollInterval, [self] {
        // A tick that meets a running load is dropped, not queued; a later tick does the work.
        if (self && self->m_state != RefreshState::loading)
            self->m_work.start(self->doAutoRefresh());
    });
}

// Gives either every task of the answer or none: one refused item is enough to discard the rest,
// so the lists never show part of an answer.
std::optional<QList<RemoteTask>> RemoteTransferController::parseTasks(const HttpResponse &answer, QString *error)
{
    const std::optional<QVariantMap> data = answer.dataMap();
    if (!data) {
        *error = QStringLiteral("the answer's data is not an object");
        return std::nullopt;
    }
    QString refused;
    const std::function<std::optional<RemoteTask>(const QVariant &)> factory =
        [&refused](const QVariant &raw) -> std::optional<RemoteTask> {
        QString why;
        std::optional<RemoteTask> task = RemoteTask::fromJson(safetyParseMap(raw).value_or(QVariantMap()), &why);
        // Keeps the reason of the first refused item; later ones do not overwrite it.
        if (!task && refused.isEmpty())
            refused = why;
        return task;
    };
    const std::optional<QList<RemoteTask>> tasks = HalvoUtil::parseList(factory, data->value(QStringLiteral("data")));
    if (!refused.isEmpty()) {
        *error = refused;
        return std::nullopt;
    }
    // When parseList() gives no list and nothing was refused, the answer counts as empty, which on
    // a refresh clears both lists.
    return tasks.value_or(QList<RemoteTask>());
}

void RemoteTransferController::distribute(const QList<RemoteTask> &tasks)
{
    // Only appends: a caller that replaces the lists clears them first, one that adds a page does
    // not. Order is restored by sortLists() afterwards.
    for (const RemoteTask &task : tasks) (task.isFinished() ? m_completed : m_uncompleted).append(task);
}

void RemoteTransferController::sortLists()
{
    // Stable, so tasks that compare equal keep the order in which they were appended.
    std::stable_sort(m_completed.begin(), m_completed.end(), &RemoteTask::before);
    std::stable_sort(m_uncompleted.begin(), m_uncompleted.end(), &RemoteTask::before);
}

QCoro::Task<void> RemoteTransferController::doRefresh(bool refresh, std::function<void()> func, std::optional<int>)
{
    QPointer<RemoteTransferController> self(this);
    if (refresh) {
        m_hasMore = false;
        m_pageNum = 1;
    } else {
        // The page number moves before the request and is taken back on failure. With page 2
        // loaded, a further load asks for 3; if that fails the number returns to 2, so a retry
        // asks for 3 again.
        ++m_pageNum;
    }
    // No poll may run beside this load, as both would write the same lists; the end of this method
    // starts the timer again if needed.
    m_timer->stop();
    m_state = RefreshState::loading;
    // The local copy keeps the client alive during the await even if the controller goes away.
    const std::shared_ptr<RemoteHttpClient> recordings = m_recordings;
    const HttpResponse answer = co_await recordings->fetchRemoteTransferTasks(m_pageNum, kPageSize, cancelToken());
    if (!self)
        co_return;
    if (answer.isSuccess()) {
        QString error;
        const std::optional<QList<RemoteTask>> tasks = parseTasks(answer, &error);
        if (!tasks) {
            if (!refresh)
                --m_pageNum;
            m_state = RefreshState::fail;
            // Listeners get only the code -1 and an empty text; the parser's reason goes to the
            // print below.
            publish(-1, QString());
            HalvoUtil::hvPrint(QStringLiteral("doRefresh fail"), error);
        } else {
            m_state = RefreshState::finish;
            if (refresh) {
                // An empty first page means the server has no tasks left: none stays listed.
                m_completed.clear();
                m_uncompleted.clear();
                distribute(*tasks);
                // A full first page suggests another one. If exactly 20 tasks exist this is true,
                // and the next load, finding an empty page, sets it to false.
                m_hasMore = count() == kPageSize;
            } else if (!tasks->isEmpty()) {
                distribute(*tasks);
                // Measures this page and not count(), which by now includes the earlier pages:
                // after two full pages count() is 40.
                m_hasMore = tasks->size() >= kPageSize;
            } else {
                m_hasMore = false;
            }
            sortLists();
        }
    } else {
        if (!refresh)
            --m_pageNum;
        const int code = answer.code;
        // -6 means offline and -5 timeout, the same codes isRemoteTaskFileExist() publishes; any
        // other code is a plain failure.
        m_state = code == -6 ? RefreshState::offline : code == -5 ? RefreshState::timeout : RefreshState::fail;
        publish(code, answer.message);
    }
    notify();
    // Called after success and failure alike, once the state and rows are up to date.
    if (func)
        func();
    // Applies after a failure too: the old lists were kept, so an unfinished task among them still
    // needs polling.
    if (!m_timer->isActive() && !m_uncompleted.isEmpty())
        setupTimer();
}

// Replaces the lists without touching m_pageNum or m_hasMore, so the next paged load carries on
// where the last one ended. With 45 tasks loaded it asks for page 1 with a size of 45; with none,
// for 20.
QCoro::Task<void> RemoteTransferController::doAutoRefresh()
{
    QPointer<RemoteTransferController> self(this);
    m_state = RefreshState::loading;
    // One request refreshes every task loaded so far, however many pages that took.
    const int size = count() > 0 ? count() : kPageSize;
    const std::shared_ptr<RemoteHttpClient> recordings = m_recordings;
    const HttpResponse answer = co_await recordings->fetchRemoteTransferTasks(1, size, cancelToken());
    if (!self)
        co_return;
    if (answer.isSuccess()) {
        QString error;
        const std::optional<QList<RemoteTask>> tasks = parseTasks(answer, &error);
        if (!tasks) {
            m_state = RefreshState::fail;
            // A bad shape is only printed here, whereas a failed request below is also published.
            HalvoUtil::hvPrint(QStringLiteral("doAutoRefresh fail"), error);
        } else {
            m_state = RefreshState::finish;
            // An empty answer empties the lists too, so the polling below ends.
            m_completed.clear();
            m_uncompleted.clear();
            distribute(*tasks);
            sortLists();
        }
    } else {
        const int code = answer.code;
        m_state = code == -6 ? RefreshState::offline : code == -5 ? RefreshState::timeout : RefreshState::fail;
        publish(code, answer.message);
    }
    notify();
    // After a failed poll the lists are unchanged, so polling goes on while they hold an
    // unfinished task.
    if (m_uncompleted.isEmpty())
        m_timer->stop();
}

// The task is taken by value because a poll may replace the lists during the await, which would
// leave a reference into them dangling.
QCoro::Task<bool> RemoteTransferController::isRemoteTaskFileExist(RemoteTask task)
{
    QPointer<RemoteTransferController> self(this);
    const std::shared_ptr<RemoteHttpClient> recordings = m_recordings;
    const RemoteHttpClient::Existence found =
        co_await recordings->isNasFileExist(task.fileName, task.nasPath, m_work.token());
    if (!self)
        co_return false;
    const QString kept = m_lastError.message.value_or(QString());
    switch (found) {
        case RemoteHttpClient::Existence::exists:
            co_return true;
        case RemoteHttpClient::Existence::offline:
            publish(-6, kept);
            break;
        case RemoteHttpClient::Existence::timeout:
            publish(-5, kept);
            break;
        case RemoteHttpClient::Existence::missing:
            publish(-1, QStringLiteral("文件不存在"));
            break;
        case RemoteHttpClient::Existence::failed:
            publish(-1, kept);
            break;
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> RemoteTransferController::playAddress(RemoteTask task)
{
    QPointer<RemoteTransferController> self(this);
    // A failed task counts as finished too, but only a successful one has a copy to play, so
    // isFinished() would not do here.
    if (task.state != RemoteTaskStatus::success)
        co_return std::nullopt;
    const bool exists = co_await isRemoteTaskFileExist(task);
    // The existence check has already published its error, so nothing is reported again.
    if (!self || !exists)
        co_return std::nullopt;
    const QString url = co_await task.nasFileDownloadURL(m_login);
    if (!self)
        co_return std::nullopt;
    // The address carries the file's operation token.
    HalvoUtil::hvPrint(QStringLiteral("perform click success RemoteTask.record with name: ") +
                       task.fileName.value_or(QString()) + QStringLiteral(", videoURL: ") + Redact::address(url));
    if (url.isEmpty())
        co_return std::nullopt;
    co_return url;
}
