#include "core/logger/log.h"

#include "core/logger/nas_zone.h"

#include <platform/app_info.h>
#include <platform/app_paths.h>
#include <redact/log_text.h>
#include <redact/redact.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>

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
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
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
    m_fileStamp = nowMicros() / 1000;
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
    m_fileStamp = nowMicros() / 1000;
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

void Log::log(LogLevel level, const QString &text, const QString &error, const QString &stackTrace)
{
    LogRecord record;
    record.level = level;
    record.loggerName = QStringLiteral("nas");
    record.message = Redact::text(text);
    record.timeMicros = nowMicros();
    if (!error.isEmpty())
        record.error = Redact::text(error);
    if (!stackTrace.isEmpty())
        record.stackTrace = Redact::text(stackTrace);
    if (!QCoreApplication::instance()) {
        handle(record);
        return;
    }
    // Handled later on the logger's thread, so callers never wait and lines keep their order.
    QMetaObject::invokeMethod(
        this, [this, record]() { handle(record); }, Qt::QueuedConnection);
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

    QString error;
    const QString path = currentFile(&error);
    if (error.isEmpty()) {
        QFile file(path);
        const QByteArray bytes = line.toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            error = file.errorString();
        else if (file.write(bytes) != bytes.size() || !file.flush())
            error = file.errorString();
    }
    if (!error.isEmpty()) {
        if (!m_failureReported) {
            m_failureReported = true;
            std::fprintf(stderr, "nas log: cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        }
        emit writeFailed(path, error);
        return;
    }
    m_failureReported = false;
    emit lineWritten(path, line);
}

QString Log::currentFile(QString *error)
{
    const QString folder = folderPath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the log folder");
        return folder;
    }
    const QString path = folder + QLatin1Char('/') + QString::number(m_fileStamp) + QStringLiteral(".log");
    QFileInfo info(path);
    if (!info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = file.errorString();
            return path;
        }
        return path;
    }
    if (info.size() > kRotateBytes) {
        // The next line starts a new file; the name only ever moves forward.
        m_fileStamp = std::max(nowMicros() / 1000, m_fileStamp + 1);
    }
    return path;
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
