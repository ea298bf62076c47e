#include "core/logger/log.h"

#include "core/logger/nas_zone.h"

#include <platform/app_info.h>
#include <platform/app_paths.h>
#include <redact/log_text.h>
#include <redact/redact.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kMicrosPerDay = qint64(86400) * 1000 * 1000;

qint64 systemMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString tagged(const QString &tag, const QVariant &message)
{
    return QStringLiteral("【%1】 >>> %2").arg(tag, message.toString());
}
}  // namespace

/**
 * The log's file work, on a thread of its own: lines arrive in order with the folder and the time
 * they were logged, and go to the current file one by one, each flushed as it is written. Once
 * the thread is stopped (the application object went, or the process exits), lines are written
 * at once on the caller's thread.
 */
class Log::Writer
{
public:
    static constexpr size_t kMaxQueued = 8192;

    struct Line
    {
        QString folder;
        QString text;
        qint64 timeMicros = 0;
    };

    Writer(Log *log, qint64 stamp) : m_log(log), m_stamp(stamp) {}

    qint64 stamp() const { return m_stamp.load(); }
    void setStamp(qint64 stamp) { m_stamp.store(stamp); }

    void push(Line line)
    {
        std::unique_lock lock(m_mutex);
        if (!m_running && !m_stopped && QCoreApplication::instance())
            start();
        if (!m_running) {
            lock.unlock();
            const Outcome outcome = write(line);
            report({outcome});
            return;
        }
        m_room.wait(lock, [this] { return m_queue.size() < kMaxQueued; });
        m_queue.push_back(std::move(line));
        m_wake.notify_one();
    }

    // Lines handled together go to the writer together: one wake for all of them.
    void push(QList<Line> lines)
    {
        std::unique_lock lock(m_mutex);
        if (!m_running && !m_stopped && QCoreApplication::instance())
            start();
        if (!m_running) {
            lock.unlock();
            QList<Outcome> outcomes;
            for (const Line &line : lines) outcomes.append(write(line));
            report(std::move(outcomes));
            return;
        }
        for (Line &line : lines) {
            if (m_queue.size() >= kMaxQueued) {
                m_wake.notify_one();
                m_room.wait(lock, [this] { return m_queue.size() < kMaxQueued; });
            }
            m_queue.push_back(std::move(line));
        }
        m_wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running || (m_queue.empty() && !m_busy); });
    }

    void hold(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_wake.notify_one();
    }

    // Writes what is queued, then ends the thread; later lines are written at once.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_running)
                return;
            m_stopping = true;
            m_held = false;
            m_wake.notify_one();
        }
        m_thread.join();
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_stopped = true;
        m_idle.notify_all();
    }

private:
    // Told on the logger's thread, in order, to whoever listens: with no one listening nothing is
    // posted, so a line costs no wake of that thread.
    void report(QList<Outcome> outcomes)
    {
        static const QMetaMethod written = QMetaMethod::fromSignal(&Log::lineWritten);
        static const QMetaMethod failed = QMetaMethod::fromSignal(&Log::writeFailed);
        if (!m_log->isSignalConnected(written) && !m_log->isSignalConnected(failed))
            return;
        QMetaObject::invokeMethod(m_log, [log = m_log, outcomes = std::move(outcomes)] { log->report(outcomes); });
    }

    void start()
    {
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_queue.empty()); });
            if (m_queue.empty() && m_stopping)
                return;
            std::deque<Line> lines;
            lines.swap(m_queue);
            m_busy = true;
            m_room.notify_all();
            lock.unlock();
            QList<Outcome> outcomes;
            outcomes.reserve(qsizetype(lines.size()));
            for (const Line &line : lines) outcomes.append(write(line));
            // Reported on the logger's thread, in order; no longer once the application is gone.
            report(std::move(outcomes));
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    Outcome write(const Line &line)
    {
        // The writer's thread, or any caller once it stopped: one line at a time.
        std::lock_guard locked(m_fileMutex);
        Outcome outcome;
        outcome.line = line.text;
        outcome.path = currentFile(line, &outcome.error);
        if (outcome.error.isEmpty()) {
            const QByteArray bytes = line.text.toUtf8();
            if (!writeAll(bytes)) {
                outcome.error = qt_error_string(errno);
                closeFile();
            }
        }
        if (!outcome.error.isEmpty()) {
            if (!m_failureReported) {
                m_failureReported = true;
                std::fprintf(stderr, "nas log: cannot write %s: %s\n", qPrintable(outcome.path),
                             qPrintable(outcome.error));
            }
        } else {
            m_failureReported = false;
        }
        return outcome;
    }

    bool writeAll(const QByteArray &bytes)
    {
        const char *at = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t done = ::write(m_fd, at, size_t(left));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            at += done;
            left -= done;
        }
        return true;
    }

    void closeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_openPath.clear();
    }

    // The file stays open from line to line; it is opened again when its name changes or it was
    // deleted under the log.
    QString currentFile(const Line &line, QString *error)
    {
        const QString &folder = line.folder;
        const qint64 stamp = m_stamp.load();
        const QString path = folder + QLatin1Char('/') + QString::number(stamp) + QStringLiteral(".log");
        struct stat info
        {
        };
        if (m_fd >= 0 && (path != m_openPath || ::fstat(m_fd, &info) != 0 || info.st_nlink == 0))
            closeFile();
        if (m_fd < 0) {
            if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
                *error = QStringLiteral("cannot create the log folder");
                return folder;
            }
            m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
                *error = qt_error_string(errno);
                closeFile();
                return path;
            }
            m_openPath = path;
        }
        if (info.st_size > kRotateBytes) {
            // The next line starts a new file; the name only ever moves forward.
            m_stamp.store(std::max(line.timeMicros / 1000, stamp + 1));
        }
        return path;
    }

    Log *m_log;
    std::atomic<qint64> m_stamp;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::condition_variable m_idle;
    std::deque<Line> m_queue;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopping = false;
    bool m_stopped = false;
    bool m_busy = false;
    bool m_held = false;
    bool m_failureReported = false;  // the writer's own; touched by one thread at a time
    std::mutex m_fileMutex;
    int m_fd = -1;
    QString m_openPath;
};

QString LogRecord::levelName() const
{
    switch (level) {
        case LogLevel::Info:
            return QStringLiteral("INFO");
        case LogLevel::Warning:
            return QStringLiteral("WARNING");
        case LogLevel::Severe:
            return QStringLiteral("SEVERE");
    }
    return QString();
}

QString LogRecord::formatTime(qint64 micros)
{
    const qint64 ms = micros / 1000;
    const int extra = int(micros % 1000);
    // The local date and time of a second change only with the second: formatted once per second.
    thread_local qint64 lastSecond = std::numeric_limits<qint64>::min();
    thread_local QString lastText;
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != lastSecond) {
        lastText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        lastSecond = second;
    }
    QString text =
        lastText + QLatin1Char('.') + QStringLiteral("%1").arg(int(ms - second * 1000), 3, 10, QLatin1Char('0'));
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

QString LogRecord::timeText() const
{
    return formatTime(timeMicros);
}

Log &Log::shared()
{
    static Log *instance = new Log();
    return *instance;
}

Log::Log()
{
    m_writer = new Writer(this, nowMicros() / 1000);
    if (QCoreApplication::instance()) {
        moveToThread(QCoreApplication::instance()->thread());
        QTimer::singleShot(kSweepDelayMs, this, &Log::sweepOldFiles);
    }
}

qint64 Log::nowMicros() const
{
    return m_clock ? m_clock() : systemMicros();
}

void Log::setClock(std::function<qint64()> nowMicros)
{
    m_clock = std::move(nowMicros);
}

void Log::restartFile()
{
    // Lines logged before go to the file they were meant for.
    m_writer->flush();
    m_writer->setStamp(nowMicros() / 1000);
}

qint64 Log::fileStamp() const
{
    return m_writer->stamp();
}

void Log::flush()
{
    m_writer->flush();
}

void Log::finishPending()
{
    // Records still waiting for this thread's event loop are handled first.
    if (QCoreApplication::instance() && thread() == QThread::currentThread()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // Handled whole here, listeners' own records included.
        for (;;) {
            handleSome(-1);
            QMutexLocker locked(&m_pendingLock);
            if (m_pending.isEmpty())
                break;
        }
    }
    m_writer->stop();
}

void Log::holdWriter(bool held)
{
    m_writer->hold(held);
}

void Log::info(const QString &tag, const QVariant &message, const QString &error, const QString &stackTrace)
{
    const bool isText = message.typeId() == QMetaType::QString;
    log(LogLevel::Info, isText ? tagged(tag, message) : message.toString(), error, stackTrace);
}

void Log::warning(const QString &tag, const QVariant &message, const QString &error, const QString &stackTrace)
{
    log(LogLevel::Warning, tagged(tag, message), error, stackTrace);
}

void Log::severe(const QString &tag, const QVariant &message)
{
    log(LogLevel::Severe, tagged(tag, message), {}, {});
}

void Log::infoLater(const QString &tag, std::function<QString()> describe)
{
    log(LogLevel::Info, {}, {}, {}, [tag, describe = std::move(describe)] { return tagged(tag, describe()); });
}

void Log::log(LogLevel level, const QString &text, const QString &error, const QString &stackTrace,
              std::function<QString()> describe)
{
    LogRecord record;
    record.level = level;
    record.loggerName = QStringLiteral("nas");
    record.message = text;
    record.timeMicros = nowMicros();
    if (!error.isEmpty())
        record.error = error;
    if (!stackTrace.isEmpty())
        record.stackTrace = stackTrace;
    // Another thread masks its own records: the logger's thread is the UI thread.
    const bool masked = !QCoreApplication::instance() || thread() != QThread::currentThread();
    if (masked && describe)
        record.message = std::exchange(describe, {})();
    if (!QCoreApplication::instance()) {
        mask(record);
        handle(record);
        return;
    }
    if (masked)
        mask(record);
    // Records still queued are handled and written before the application object goes, and at
    // exit when it never does.
    static std::once_flag finishHooked;
    std::call_once(finishHooked, [] {
        qAddPostRoutine([] { Log::shared().finishPending(); });
        std::atexit([] { Log::shared().finishPending(); });
    });
    // Handled later on the logger's thread, so callers never wait and lines keep their order;
    // records logged before that handling runs join it.
    QMutexLocker locked(&m_pendingLock);
    m_pending.append({std::move(record), masked, std::move(describe)});
    if (m_handlePosted)
        return;
    m_handlePosted = true;
    QMetaObject::invokeMethod(this, &Log::handlePending, Qt::QueuedConnection);
}

void Log::mask(LogRecord &record)
{
    record.message = Redact::text(record.message);
    if (record.error)
        record.error = Redact::text(*record.error);
    if (record.stackTrace)
        record.stackTrace = Redact::text(*record.stackTrace);
}

void Log::handlePending()
{
    if (handleSome(kHandleSliceNs))
        QMetaObject::invokeMethod(this, &Log::handlePending, Qt::QueuedConnection);
}

bool Log::handleSome(qint64 budgetNs)
{
    if (m_handling.isEmpty()) {
        QMutexLocker locked(&m_pendingLock);
        m_handling.swap(m_pending);
        m_handlePosted = false;
    }
    QElapsedTimer slice;
    slice.start();
    QList<Writer::Line> lines;
    while (m_handled < m_handling.size() && (budgetNs < 0 || slice.nsecsElapsed() < budgetNs)) {
        Pending pending = std::move(m_handling[m_handled++]);
        if (pending.describe)
            pending.record.message = pending.describe();
        if (!pending.masked)
            mask(pending.record);
        lines.append({platform::AppPaths::documentsPath() + QStringLiteral("/NasLog"), present(pending.record),
                      pending.record.timeMicros});
    }
    if (!lines.isEmpty())
        m_writer->push(std::move(lines));
    if (m_handled < m_handling.size())
        return true;
    m_handling = {};
    m_handled = 0;
    return false;
}

int Log::addRecordListener(std::function<void(const LogRecord &)> listener)
{
    const int id = m_nextListener++;
    m_listeners.append({id, std::move(listener)});
    return id;
}

void Log::removeRecordListener(int id)
{
    m_listeners.removeIf([id](const auto &entry) { return entry.first == id; });
}

QString Log::folderPath()
{
    return platform::AppPaths::documentsDir() + QStringLiteral("/NasLog");
}

void Log::handle(const LogRecord &record)
{
    const QString line = present(record);
    m_writer->push({platform::AppPaths::documentsPath() + QStringLiteral("/NasLog"), line, record.timeMicros});
}

QString Log::present(const LogRecord &record)
{
    const auto listeners = m_listeners;
    for (const auto &entry : listeners) entry.second(record);

    // Masked when recorded, while line ends still end values; escaped here, so no value can break
    // its line in the file or on the console (a stack trace keeps its lines, indented).
    QString line =
        QStringLiteral("[%1] %2: %3\n").arg(record.levelName(), record.timeText(), LogText::escaped(record.message));
    if (record.error && record.stackTrace)
        line += QStringLiteral(" print error: ") + LogText::escaped(*record.error) + QLatin1Char('\n') +
                LogText::multiline(*record.stackTrace);

    if (platform::AppInfo::isDemoHost())
        NasZone::print(line);
    return line;
}

void Log::report(const QList<Outcome> &outcomes)
{
    for (const Outcome &o : outcomes) {
        if (o.error.isEmpty())
            emit lineWritten(o.path, o.line);
        else
            emit writeFailed(o.path, o.error);
    }
}

std::optional<qint64> Log::ageInDays(const QFileInfo &entry) const
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString name = entry.fileName();
    const QString stamp = name.left(name.indexOf(QLatin1Char('.')));
    if (!digits.match(stamp).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 ms = stamp.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Whole days, fraction dropped; a time in the future gives zero or less.
    return (nowMicros() - ms * 1000) / kMicrosPerDay;
}

void Log::sweepOldFiles()
{
    const QFileInfoList entries = QDir(folderPath()).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const auto age = ageInDays(entry);
        if (age && *age > kMaxAgeDays)
            QFile::remove(entry.absoluteFilePath());
    }
}

QCoro::Task<QList<QFileInfo>> Log::exportLog()
{
    QList<QFileInfo> files;
    const QFileInfoList entries = QDir(folderPath()).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const auto age = ageInDays(entry);
        if (age && *age < kExportDays)
            files.append(entry);
    }
    co_return files;
}
