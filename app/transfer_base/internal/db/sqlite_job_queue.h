#pragma once

#include "transfer_base/internal/db/sqlite_connection.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
 * One database file's connection and the queue of statements run on it, on the UI thread.
 *
 * Statements run in issue order; those issued in the same turn of the event loop share one
 * transaction, and every caller is resumed from the event loop after the commit, never inside the
 * call that issued it. A batch whose commit fails fails as a whole. The owner opens the file
 * (`ensureOpen`) and may reject a batch after it ran (`batchFault`), which rolls it back.
 *
 * The file is opened on a pool thread when a statement finds it closed: opening may make or
 * upgrade its tables, seconds on a large file. Statements issued meanwhile wait in the queue; when
 * the open fails, every statement waiting for it fails with the reason, and the next one issued
 * tries again.
 *
 * A job issued with runJobOffThread (a large batch of rows) runs alone in its own transaction on a
 * pool thread, holding the connection meanwhile: statements issued after it wait for it in the
 * queue, never on the UI thread, and keep their order. Once the write-ahead log has grown past
 * SqliteConnection::kCheckpointPages, a checkpoint (which syncs the file) runs the same way,
 * outside a transaction. So do statements issued by the hundred in one turn (a pick's rows): a
 * group of them at a time shares one transaction there, and each is answered as it would be here.
 *
 * closeWhenIdle lets statements already issued run, then closes the file and deletes the object;
 * the destructor waits for a job running off the thread, then fails whatever is still queued, so
 * no caller is left waiting. A queue made for a file another one is still closing opens it only
 * once that one has closed it: it reads every row the other wrote.
 */
class SqliteJobQueue : public QObject
{
    Q_OBJECT
public:
    ~SqliteJobQueue() override;

    // The file this queue opens.
    const QString &filePath() const { return m_path; }

signals:
    // After closeWhenIdle, once the file is closed.
    void fileClosed();

protected:
    explicit SqliteJobQueue(QString path);

    // Runs `work` (a callable taking the connection and answering a T) on the open connection;
    // `onError` makes the answer when the file cannot be opened or the batch fails.
    template <typename T, typename Work>
    QCoro::Task<T> runJob(Work work, std::function<T(const QString &)> onError);
    // The same, run alone in one transaction on a pool thread; a failed commit answers onError.
    template <typename T, typename Work>
    QCoro::Task<T> runJobOffThread(Work work, std::function<T(const QString &)> onError);

    void closeWhenIdle();
    SqliteConnection &connection() { return m_connection; }
    // Waits for the job running on a pool thread, if any. A subclass's destructor calls it: that
    // job may be in its ensureOpen or batchFault.
    void waitOffThread();

    // Opens the file when it is not open yet; false with the reason otherwise. Runs on a pool
    // thread, holding the connection: it touches only the connection and what no other thread
    // reads meanwhile.
    virtual bool ensureOpen(QString *error) = 0;
    // Called after a batch ran: a reason here rolls a shared transaction back and fails it.
    virtual std::optional<QString> batchFault(SqliteConnection &connection);
    // Called after a faulted batch was rolled back (or, alone, stood as it ran).
    virtual void afterBatchFault(SqliteConnection &connection);

private:
    // One issued statement: its work, the answer it made and the caller waiting for it.
    struct JobState
    {
        virtual ~JobState() = default;
        // Runs the work on the connection, or makes the error answer when there is none.
        virtual void run(SqliteConnection *connection, const QString &error) = 0;
        virtual void fail(const QString &error) = 0;
        // How a job runs off the thread: in a transaction of its own, outside one (a
        // checkpoint), or as the opening of the file.
        enum class Kind { statement, checkpoint, open };
        std::coroutine_handle<> waiter;
        bool done = false;
        bool offThread = false;
        Kind kind = Kind::statement;
        // A group run together off the thread: its members are answered, not the group.
        std::vector<std::shared_ptr<JobState>> members;
    };
    struct GroupState;
    struct OpenState;
    template <typename T>
    struct ResultState : JobState
    {
        std::optional<T> result;
    };
    template <typename T, typename Work>
    struct TypedState : ResultState<T>
    {
        TypedState(Work w, std::function<T(const QString &)> e) : work(std::move(w)), onError(std::move(e)) {}
        void run(SqliteConnection *c, const QString &error) override { this->result = c ? work(*c) : onError(error); }
        void fail(const QString &error) override { this->result = onError(error); }
        Work work;
        std::function<T(const QString &)> onError;
    };
    template <typename T>
    struct Awaiter
    {
        ResultState<T> *state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() { return std::move(*state->result); }
    };
    // The queue's own jobs (the opening, a checkpoint, a group) are owned here; a statement's lives
    // in the frame of the caller waiting for it, which costs one allocation: rows are issued by
    // the thousand, each held until it is answered.
    using Job = std::shared_ptr<JobState>;
    template <typename T, typename Work>
    QCoro::Task<T> issue(Work &&work, std::function<T(const QString &)> &&onError, bool offThread);
    // From this many statements issued in one turn they run off the thread, at most kGroupMax
    // in a transaction: a pick of 100,000 rows issues one per row, too many for one turn here.
    static constexpr std::size_t kGroupFrom = 256;
    static constexpr std::size_t kGroupMax = 4096;

    void enqueue(Job job);
    void drain();
    // Runs the batch `jobs` (none off the thread) in one transaction on this thread.
    void runBatch(std::vector<Job> &jobs);
    // Starts `job` on a pool thread; the queue waits until offThreadDone.
    void startOffThread(Job job);
    // Opens the file on a pool thread; the queue waits until offThreadDone.
    void startOpen();
    void offThreadDone(std::optional<QString> fault);
    // Queues a checkpoint when the log has grown past kCheckpointPages and none is queued.
    void checkpointWhenDue();
    static void resume(std::vector<Job> &jobs);

    // Closes the file of a closing queue that has nothing left to run, and deletes it.
    void finishClose();
    // The queue still closing this file when it was first needed here, if any.
    SqliteJobQueue *closingBefore() const;

    const QString m_path;
    // Made in this order: a queue waits only for older ones, so two never wait for each other.
    const quint64 m_serial;
    SqliteConnection m_connection;
    std::vector<Job> m_queue;
    bool m_waitingForClose = false;
    bool m_drainScheduled = false;
    bool m_closing = false;
    bool m_checkpointQueued = false;
    // The job running on a pool thread, which holds the connection until it is done; the lock and
    // condition let the destructor wait for it.
    struct OffThread;
    std::shared_ptr<OffThread> m_offThread;
};

template <typename T, typename Work>
QCoro::Task<T> SqliteJobQueue::runJob(Work work, std::function<T(const QString &)> onError)
{
    return issue<T, Work>(std::move(work), std::move(onError), false);
}

template <typename T, typename Work>
QCoro::Task<T> SqliteJobQueue::runJobOffThread(Work work, std::function<T(const QString &)> onError)
{
    return issue<T, Work>(std::move(work), std::move(onError), true);
}

template <typename T, typename Work>
QCoro::Task<T> SqliteJobQueue::issue(Work &&work, std::function<T(const QString &)> &&onError, bool offThread)
{
    // Taken into the frame before the first suspension, while the caller's values still live.
    TypedState<T, Work> state(std::move(work), std::move(onError));
    state.offThread = offThread;
    // The queue's pointer owns nothing: the frame outlives a task dropped meanwhile until the
    // queue answers it, and the queue touches the job no more once it has.
    enqueue(Job(Job(), &state));
    // A named local: g++ 12 destroys a braced temporary in a co_await operand twice.
    Awaiter<T> awaiter{&state};
    T result = co_await awaiter;
    co_return result;
}
