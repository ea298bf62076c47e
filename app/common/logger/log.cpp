/*
 * Appends each message as one UTF-8 line to a file under the documents folder. The level methods
 * build the text, with tagged() adding the tag, and hand it to writeLine(), which opens and closes
 * the file on each call. The file is named after the time of the first write, so one run of the
 * program keeps to one file.
 */
#include "common/logger/log.h"

#include <platform/app_paths.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

Log &Log::shared()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static Log *instance = new Log();
    return *instance;
}

Log::Log() = default;

namespace {
void writeLine(const QString &level, const QString &text)
{
    const QString folder = platform::AppPaths::documentsDir() + QStringLiteral("/NasLog");
    QDir().mkpath(folder);
    static const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    QFile file(folder + QStringLiteral("/%1.log").arg(stamp));
    // A line that cannot be written is dropped without telling the caller.
    if (!file.open(QIODevice::Append))
        return;
    const QString line = QStringLiteral("[%1] %2: %3\n")
                             .arg(level, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), text);
    file.write(line.toUtf8());
}

QString tagged(const QString &tag, const QVariant &message)
{
    return QStringLiteral("【%1】 >>> %2").arg(tag, message.toString());
}
} // namespace

void Log::info(const QString &tag, const QVariant &message, const QString &, const QString &)
{
    writeLine(QStringLiteral("INFO"), message.typeId() == QMetaType::QString ? tagged(tag, message) : message.toString());
}

void Log::warning(const QString &tag, const QVariant &message, const QString &, const QString &)
{
    writeLine(QStringLiteral("WARNING"), tagged(tag, message));
}

void Log::severe(const QString &tag, const QVariant &message)
{
    writeLine(QStringLiteral("SEVERE"), tagged(tag, message));
}

QCoro::Task<QList<QFileInfo>> Log::exportLog()
{
    co_return QList<QFileInfo>();
}
