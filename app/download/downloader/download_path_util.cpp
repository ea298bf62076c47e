/*
 * Keeps the download folder's path in one process-wide variable, which both the path-building and
 * the folder-creating coroutine reach through the same lookup. Handing out a path does not create
 * its folder; that takes a call of createPathIfNeeded.
 */
#include "download/downloader/download_path_util.h"

#include <platform/app_paths.h>

#include <QDebug>
#include <QDir>

namespace {
std::optional<QString> s_downloadDirPath;
}

QCoro::Task<QString> DownloadPathUtil::getDownloadDirPath()
{
    if (s_downloadDirPath) {
        const QString known = *s_downloadDirPath;  // a copy, see app/DEVELOPING.md
        co_return known;
    }
    const QString path = platform::AppPaths::documentsDir() + QStringLiteral("/Download");
    s_downloadDirPath = path;
    qDebug().noquote() << QStringLiteral("下载目录：") + path;
    co_return path;
}

QString DownloadPathUtil::safeFileName(const QString &name)
{
    // Names come from the NAS listing: they must not leave the download folder.
    QString safe = name;
    for (QChar &c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    // Tested after the replacement: "../a" has already become ".._a" and passes, while an empty
    // name would otherwise yield the folder itself.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe = QStringLiteral("_");
    return safe;
}

QCoro::Task<QString> DownloadPathUtil::getDownloadFilePath(QString localFileName)
{
    const QString folder = co_await getDownloadDirPath();
    co_return folder + QLatin1Char('/') + safeFileName(localFileName);
}

QCoro::Task<bool> DownloadPathUtil::createPathIfNeeded()
{
    const QString folder = co_await getDownloadDirPath();
    if (QDir(folder).exists())
        co_return true;
    // mkdir makes a single level, so the answer is false when the documents folder itself is
    // missing.
    co_return QDir().mkdir(folder);
}

void DownloadPathUtil::resetForTest()
{
    s_downloadDirPath.reset();
}
