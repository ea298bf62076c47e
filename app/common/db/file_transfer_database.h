#pragma once

#include "common/db/sqlite_connection.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
 * The signed-in user's transfer records: the file "Database/transfer_<key>.sqlite" under the
 * documents folder with the tables "upload_model" and "download_files", schema version 2.
 *
 * At most one instance exists at a time: getInstance fills the slot, closeDatabase empties it.
 * The file is opened, created or upgraded by the first statement, and a failure there is that
 * statement's failure. Statements run on the UI thread in issue order; those issued in the same
 * turn of the event loop run in one transaction, and every caller is resumed only after the
 * commit, from the event loop (never inside the call that issued the statement).
 *
 * The file is the user's history: it is never replaced or repaired here. A file the system lets
 * us only read, or one found damaged, is logged as severe once and from then on opened read-only,
 * so its records can still be read while every write fails (a batch that met the damage is
 * rolled back and fails as a whole).
 */
class FileTransferDatabase : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr qint64 kPieceSize = 2097152;

    // The instance in the slot, created for `key` when the slot is empty (later keys are not
    // looked at). The key is the signed-in mobile number reduced to its digits; without a digit
    // there is no database and the answer is nullptr.
    static FileTransferDatabase *getInstance(const QString &key);
    // Empties the slot; the connection closes once statements already issued have run.
    static void closeDatabase();

    static QString safeKey(const QString &key);
    static QString pathForKey(const QString &safeKey);
    // One "0" per started 2 MiB piece; "" for no size or 0 bytes.
    static QString piecesForSize(std::optional<qint64> size);

    QString filePath() const { return m_path; }
    // True once the file turned out read-only or damaged; nothing is written to it any more.
    bool isReadOnly() const { return m_readOnly; }

    // Runs `work` on the connection in issue order; `onError` makes the answer when the file
    // cannot be opened or the batch's commit fails.
    template <typename T>
    QCoro::Task<T> submit(std::function<T(SqliteConnection &)> work, std::function<T(const QString &)> onError);

    ~FileTransferDatabase() override;

private:
    struct JobState
    {
        std::coroutine_handle<> waiter;
        bool done = false;
    };
    template <typename T>
    struct TypedState : JobState
    {
        std::optional<T> result;
    };
    // The state outlives the wait (the job and the caller hold it).
    template <typename T>
    struct Awaiter
    {
        TypedState<T> *state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() { return std::move(*state->result); }
    };
    struct Job
    {
        std::function<void(SqliteConnection *, const QString &)> run;
        std::function<void(const QString &)> fail;
        std::shared_ptr<JobState> state;
    };

    explicit FileTransferDatabase(QString path);
    void enqueue(Job job);
    template <typename T>
    static QCoro::Task<T> awaitJob(TypedState<T> *state);
    void drain();
    bool ensureOpen(QString *error);
    bool createOrUpgrade(QString *error);
    void closeWhenIdle();
    // Logs the file as read-only or damaged (once) and keeps it read-only from now on.
    void keepReadOnly(const QString &why);
    static void resume(std::vector<Job> &jobs);

    QString m_path;
    SqliteConnection m_connection;
    std::vector<Job> m_queue;
    bool m_drainScheduled = false;
    bool m_closing = false;
    // Opened read-only from the moment the file was found read-only or damaged.
    bool m_readOnly = false;
};

template <typename T>
QCoro::Task<T> FileTransferDatabase::awaitJob(TypedState<T> *state)
{
    Awaiter<T> awaiter{state};
    T result = co_await awaiter;
    co_return result;
}

template <typename T>
QCoro::Task<T> FileTransferDatabase::submit(std::function<T(SqliteConnection &)> work,
                                            std::function<T(const QString &)> onError)
{
    auto state = std::make_shared<TypedState<T>>();
    // The job holds the state until the caller has been resumed and has taken the answer.
    enqueue(Job{[state, work, onError](SqliteConnection *connection, const QString &error) {
                    state->result = connection ? work(*connection) : onError(error);
                },
                [state, onError](const QString &error) { state->result = onError(error); }, state});
    return awaitJob<T>(state.get());
}
