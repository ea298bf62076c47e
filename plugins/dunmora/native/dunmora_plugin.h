#pragma once

#include "plugins/dunmora/native/dunmora_export.h"

#include <engine/messenger.h>
#include <engine/plugin_registrar.h>

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace platform {
class QZSMBClient;
struct QZSMBError;
}  // namespace platform

/**
 * The SMB plug-in: answers the module's SMB calls on its method channel over the shared
 * QZSMBClient and pushes transfer progress as JSON text on its event channel.
 *
 * Every SMB call runs on a worker thread; connecting and disconnecting run one at a time in the
 * order they came. Upload pieces and renames take turns on one upload thread of their own, so a
 * run of pieces of one file writes on through the remote file the first one opened (closed when the
 * file is complete, before a rename, and once no piece followed for kKeptUploadIdleMs). Replies and events reach the
 * messenger's thread through queued calls, so the UI loop never waits on the network. Each call is answered exactly
 * once with a map holding "result", the call's data and, on failure, "error_code" and "error_msg".
 *
 * The plug-in lives as a child of the messenger; destroying it stops running transfers and waits
 * for its workers.
 */
class DUNMORA_EXPORT DunmoraPlugin : public QObject
{
    Q_OBJECT
public:
    // How long a remote file stays open for a next piece that does not come.
    static constexpr int kKeptUploadIdleMs = 200;

    static void registerWith(engine::PluginRegistrar registrar);

    ~DunmoraPlugin() override;

private:
    friend class DunmoraStreamHandler;

    DunmoraPlugin(engine::Messenger *messenger, platform::QZSMBClient &client);

    void handleMethodCall(engine::MethodCall call, engine::Reply reply);
    void startDownloadTask(const QVariantMap &args, engine::Reply reply);
    void startUploadTask(const QVariantMap &args, engine::Reply reply);

    // The progress answer of a transfer: false once the task was cancelled or the plug-in is closing.
    bool keepGoing(const QString &taskId) const;
    // A run of a task ended: its count goes down, and with the last run of the task its cancel.
    void finishRun(QHash<QString, int> &running, const QString &taskId);
    void sinkProgress(qint64 bytes, qint64 total, const QVariant &taskId, bool isUpload);
    void setEventSink(std::shared_ptr<engine::EventSink> sink);

    static QVariantMap replyFor(const platform::QZSMBError &error, QVariantMap data = {});
    // After an upload piece: closes the file it kept open unless another piece came meanwhile.
    void closeKeptUploadWhenIdle();

    platform::QZSMBClient &m_client;
    QThreadPool m_workers;
    // Connect and disconnect, strictly in arrival order.
    QThreadPool m_connection;
    // Upload pieces and renames, one at a time on one thread that lives as long as the plug-in.
    QThreadPool m_uploads;
    std::atomic<quint64> m_uploadRuns{0};  // pieces started, to tell an idle upload thread
    mutable QMutex m_mutex;
    std::shared_ptr<engine::EventSink> m_eventSink;  // guarded by m_mutex; empty while nobody listens
    QSet<QString> m_taskCancelDic;                   // guarded by m_mutex; task ids asked to stop
    QHash<QString, int> m_runningDownloads;          // guarded by m_mutex; download runs per task id
    QHash<QString, int> m_runningUploads;            // guarded by m_mutex; upload pieces per task id
    std::atomic_bool m_closing{false};
};
