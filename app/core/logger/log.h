#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// The three levels the module writes, with the values of the logging scale.
enum class LogLevel { Info = 800, Warning = 900, Severe = 1000 };

// One logged line as the root logger's record stream carries it.
struct LogRecord
{
    LogLevel level = LogLevel::Info;
    QString loggerName;
    QString message;        // the tagged text, secrets masked
    qint64 timeMicros = 0;  // microseconds since the epoch
    std::optional<QString> error;
    std::optional<QString> stackTrace;

    QString levelName() const;
    // Local time "yyyy-MM-dd HH:mm:ss.mmm", with three more digits when the microseconds are not 0.
    QString timeText() const;
    static QString formatTime(qint64 micros);
};

/**
 * The module's one logger (named "nas"). A line carries a tag naming its area and one of three
 * levels. The calls return at once and never fail toward the caller; each record is handled
 * afterwards on the logger's thread, in order: record listeners (the crash-report hook), the
 * console echo inside the demo host, then the line goes to a writer thread of the log's own,
 * which appends it to the current file under the documents folder's "NasLog" (the logger's
 * thread does no file work per line). The writer's queue is bounded: a caller far ahead of the
 * disk waits for room rather than losing lines. Lines still queued are written before the
 * application object goes and at exit; each line reaches the file system as it is written. A file grown past 2,097,152
 * bytes gets the line that finds it so, and the next line starts a file named by the current time. Files older than
 * seven whole days go 3 s after the logger is created. Secrets in messages are masked before anything else sees them.
 * In the file and on the console, control characters are escaped, so every record is one line (a
 * stack trace's own lines are indented) and no value can forge a record or reach a terminal as a
 * control sequence.
 *
 * A line that cannot be written is dropped and reported once on stderr until a write succeeds
 * again; it never produces further log records, so a broken disk cannot feed the uncaught-error
 * path in a loop.
 */
class Log : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRotateBytes = 2097152;
    static constexpr int kSweepDelayMs = 3000;
    static constexpr int kMaxAgeDays = 7;
    // The longest the logger's thread handles records in one turn.
    static constexpr qint64 kHandleSliceNs = 4'000'000;
    static constexpr int kExportDays = 3;

    static Log &shared();

    // A text message is tagged "【tag】 >>> message"; any other message is written as its own text.
    void info(const QString &tag, const QVariant &message, const QString &error = {}, const QString &stackTrace = {});
    void warning(const QString &tag, const QVariant &message, const QString &error = {},
                 const QString &stackTrace = {});
    void severe(const QString &tag, const QVariant &message);
    // A line whose text is worked out when the record is handled, with the time and the place in
    // order of this call: on the logger's thread that is a later turn, so a caller between an
    // answer and its next request does not build the line first. From another thread, at once.
    // `describe` runs once, on the calling thread; it must hold its values, not refer to them.
    void infoLater(const QString &tag, std::function<QString()> describe);

    // The log files less than three whole days old, in folder order.
    QCoro::Task<QList<QFileInfo>> exportLog();

    // The root logger's record stream; listeners run on the logger's thread for every record.
    int addRecordListener(std::function<void(const LogRecord &)> listener);
    void removeRecordListener(int id);

    static QString folderPath();
    qint64 fileStamp() const;
    // Deletes files more than seven whole days old (run once, kSweepDelayMs after creation).
    void sweepOldFiles();

    // Injected clock in microseconds since the epoch (tests); an empty function restores the real one.
    void setClock(std::function<qint64()> nowMicros);
    // Starts a new file name at the current time, as a new process would (tests).
    void restartFile();
    // Waits until every line handed to the writer is written.
    void flush();
    // Holds the writer thread before its next line until released (tests).
    void holdWriter(bool held);

signals:
    void lineWritten(const QString &filePath, const QString &line);
    void writeFailed(const QString &filePath, const QString &reason);

private:
    class Writer;
    struct Outcome
    {
        QString path;
        QString line;
        QString error;  // empty: written
    };

    Log();
    void log(LogLevel level, const QString &text, const QString &error, const QString &stackTrace,
             std::function<QString()> describe = {});
    void handle(const LogRecord &record);
    // Runs the listeners and the console echo for a record; answers the line for the file.
    QString present(const LogRecord &record);
    // Handles the records logged since the last call, in order, and hands their lines on at once;
    // a burst takes at most kHandleSliceNs a turn, and the rest is handled on later turns.
    void handlePending();
    // The same for `budgetNs` at most (none: all); true while records are left.
    bool handleSome(qint64 budgetNs);
    // Masks the record's texts in place.
    static void mask(LogRecord &record);
    void report(const QList<Outcome> &outcomes);
    // Handles the records still queued and writes every line; run as the application object goes.
    void finishPending();
    qint64 nowMicros() const;
    // Whole days from a file's name to now; none when the name is not digits before its first ".".
    std::optional<qint64> ageInDays(const QFileInfo &entry) const;

    Writer *m_writer = nullptr;  // lives as long as the process
    std::function<qint64()> m_clock;
    QList<QPair<int, std::function<void(const LogRecord &)>>> m_listeners;
    int m_nextListener = 1;
    // Records waiting for the logger's thread; one handling is posted for all of them. Those
    // logged on that thread itself are masked there, on that later turn, so a caller between an
    // answer and its next request does not wait for it.
    struct Pending
    {
        LogRecord record;
        bool masked = false;
        std::function<QString()> describe;  // the message, when it is worked out on handling
    };
    QMutex m_pendingLock;
    QList<Pending> m_pending;
    bool m_handlePosted = false;
    // Records taken from m_pending and not all handled yet (the logger's thread only): they go
    // before any logged since.
    QList<Pending> m_handling;
    qsizetype m_handled = 0;
};
