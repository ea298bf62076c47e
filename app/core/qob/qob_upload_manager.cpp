/*
 * Provides a process-wide upload object whose upload call ignores the path and answers after a
 * pause without blocking the thread.
 */
#include "core/qob/qob_upload_manager.h"

#include <QCoroTimer>

#include <chrono>

QobUploadManager &QobUploadManager::shared()
{
    static QobUploadManager instance;
    return instance;
}

QCoro::Task<QString> QobUploadManager::uploadLocal(QString localPath)
{
    Q_UNUSED(localPath)
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    co_return QString();
}
