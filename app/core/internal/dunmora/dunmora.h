#pragma once

#include "core/internal/smb/nas_smb_response.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace engine {
class Messenger;
}

// Receives the progress of one transfer; the client removes it once bytes reach the total.
struct TaskProgressListener
{
    std::function<void(qint64 bytes, qint64 total)> onProgress;
    std::function<void()> onComplete;

    void progress(qint64 bytes, qint64 total) const;
};

// One progress event of the plug-in; isEmpty() stands for "no notification".
struct TaskProgressNotification
{
    std::optional<int> category;
    QString taskId;
    qint64 bytes = 0;
    qint64 total = 0;

    bool isEmpty() const { return !category.has_value(); }
    // A map without "progress" (or whose "progress" is no map) gives the empty notification;
    // fields of another type are malformed (*problem set, empty notification).
    static TaskProgressNotification fromJson(const std::optional<QVariantMap> &map, QString *problem);
};

/**
 * The module's side of the SMB plug-in: one call on "im.torvik.nas.flutter/dunmora" per
 * operation, the answer decoded into a NasSmbResponse, and the progress events of
 * "im.torvik.nas.flutter/dunmora_event" handed to the listener of that transfer, one map per
 * category (0 download, 1 upload). The plug-in holds the SMB connection; this client keeps only
 * the listeners. One instance per process, on the UI thread; it reaches the plug-in through the
 * current engine.
 */
class Dunmora : public QObject
{
    Q_OBJECT
public:
    static Dunmora &instance();

    QCoro::Task<SmbCallResult> connect(QString host, QString userName, QString password, QString sharename);
    QCoro::Task<SmbCallResult> disconnect(QString host, bool permanent);
    QCoro::Task<SmbCallResult> checkFileExistForPath(QString nasFilePath);
    QCoro::Task<SmbCallResult> changeFileName(QString sourcePath, QString targetPath);
    // The listener is registered before the call; the answer comes when the transfer has ended.
    QCoro::Task<SmbCallResult> startUploadTaskForPath(QString taskId, QString nasFilePath, QString path, qint64 offset,
                                                      qint64 size, std::function<void(qint64, qint64)> onProgress);
    QCoro::Task<SmbCallResult> startDownloadTask(QString taskId, QString nasFilePath, QString path, qint64 offset,
                                                 qint64 size, std::function<void(qint64, qint64)> onProgress);
    // A successful answer drops the task's listener; the transfer itself then ends with 4001.
    QCoro::Task<SmbCallResult> cancelTask(int category, QString taskId);

    bool hasListener(int category, const QString &taskId) const;

private:
    Dunmora();
    engine::Messenger *messenger();
    void listenForProgress(engine::Messenger *messenger);
    void handleEvent(const QVariant &event);
    QCoro::Task<SmbCallResult> call(QString method, QVariantMap arguments);
    void addTaskListener(int category, const QString &taskId, std::function<void(qint64, qint64)> onProgress);
    void removeTaskListener(int category, const QString &taskId);
    QHash<QString, TaskProgressListener> *listenersOf(int category);

    static void print(const QString &message);

    QHash<QString, TaskProgressListener> m_downloadListeners;
    QHash<QString, TaskProgressListener> m_uploadListeners;
    // The messenger whose event channel we listen on; a new engine gets a new subscription.
    QPointer<engine::Messenger> m_listening;
    int m_subscription = 0;
};
