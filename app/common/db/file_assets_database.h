#pragma once

#include "common/db/db_result.h"
#include "common/db/sqlite_connection.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

/**
 * The signed-in user's photo-backup records: the file "Database/assets_<key>.sqlite" under the
 * documents folder with the one table "asset_model", schema version 1.
 *
 * At most one instance exists at a time: getInstance fills the slot, closeDatabase empties it.
 * The file is opened (and created) by the first statement. Statements run on the UI thread in
 * issue order; those issued in the same turn of the event loop share one transaction, and every
 * caller is resumed from the event loop after the commit, never inside the call that issued it.
 */
class FileAssetsDatabase : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;

    // The instance in the slot, created for `key` when the slot is empty (later keys are not
    // looked at). The key is reduced to its digits, so one user's file is never another's; with
    // no digit there is no database and the answer is nullptr.
    static FileAssetsDatabase *getInstance(const QString &key);
    // Empties the slot; the connection closes once statements already issued have run.
    static void closeDatabase();
    static QString pathForKey(const QString &safeKey);

    QString filePath() const { return m_path; }

    // Runs `work` on the open connection in issue order; an error opening the file is the answer.
    template <typename T>
    QCoro::Task<DbResult<T>> submit(std::function<DbResult<T>(SqliteConnection &)> work);

    ~FileAssetsDatabase() override;

private:
    struct JobState
    {
        std::coroutine_handle<> waiter;
        bool done = false;
    };
    template <typename T>
    struct TypedState : JobState
    {
        std::optional<DbResult<T>> result;
    };
    template <typename T>
    struct Awaiter
    {
        std::shared_ptr<TypedState<T>> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        DbResult<T> await_resume() { return std::move(*state->result); }
    };
    struct Job
    {
        std::function<void(SqliteConnection *, const QString &)> run;
        std::function<void(const QString &)> fail;
        std::shared_ptr<JobState> state;
    };

    explicit FileAssetsDatabase(QString path);
    void enqueue(Job job);
    void drain();
    bool ensureOpen(QString *error);
    void closeWhenIdle();
    static void resume(std::vector<Job> &jobs);

    QString m_path;
    SqliteConnection m_connection;
    std::vector<Job> m_queue;
    bool m_drainScheduled = false;
    bool m_closing = false;
};

template <typename T>
QCoro::Task<DbResult<T>> FileAssetsDatabase::submit(std::function<DbResult<T>(SqliteConnection &)> work)
{
    auto state = std::make_shared<TypedState<T>>();
    enqueue(Job{[state, work](SqliteConnection *c, const QString &error) {
                    state->result = c ? work(*c) : DbResult<T>::failure(error);
                },
                [state](const QString &error) { state->result = DbResult<T>::failure(error); }, state});
    // The frame holds the state until the answer is taken. The awaiter is a named local: g++ 12
    // destroys a braced temporary in a co_await operand twice, releasing the state once too often.
    Awaiter<T> awaiter{state};
    DbResult<T> result = co_await awaiter;
    co_return result;
}
