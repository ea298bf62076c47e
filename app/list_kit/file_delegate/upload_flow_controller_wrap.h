#pragma once

#include "list_kit/internal/file_delegate/listenable_flow_controller.h"

#include <upload/upload_data_source_callback.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FileListVModel;
class UploadManager;

// One finished upload as the pages hear of it.
struct UploadFinishNotification
{
    QString taskId;
    QString filePath;
    std::optional<QString> remoteDir;

    QString toString() const
    {
        return QStringLiteral("UploadNotification(taskId: ") + taskId + QStringLiteral(", filePath: ") + filePath +
               QStringLiteral(", remoteDir: ") + remoteDir.value_or(QStringLiteral("null")) + QLatin1Char(')');
    }
};

// The upload list's listener that hands every finished upload to one function.
class UploadCallbackImpl : public UploadDataSourceCallback
{
public:
    using Callback = std::function<void(const QString &taskId, const QString &assetId, const QString &remotePath,
                                        const QString &localPath)>;
    explicit UploadCallbackImpl(Callback callback) : m_callback(std::move(callback)) {}

    void onUploadFinish(const QString &taskId, const QString &assetId, const QString &remotePath,
                        const QString &localPath) override
    {
        m_callback(taskId, assetId, remotePath, localPath);
    }
    void onUploadFail(const QString &) override {}
    void onUploadDeleted(const QString &) override {}

private:
    Callback m_callback;
};

/**
 * Hears finished uploads of one session's upload list between start() and cancel() (none without
 * a list, or once that session has ended) and passes them through
 * a 30-second throttle to its handler: the first at once, then at most the last one of each quiet
 * interval. The filter drops what the owner does not care about.
 */
class UploadFlowControllerWrap
{
public:
    using Filter = std::function<bool(const UploadFinishNotification &)>;
    // Must not suspend while it still needs its captures.
    using Handler = std::function<QCoro::Task<bool>(UploadFinishNotification)>;

    static constexpr std::chrono::seconds kInterval{30};

    // uploads: the upload manager of the session the owner was made for.
    UploadFlowControllerWrap(UploadManager *uploads, Filter filter, Handler handler);
    ~UploadFlowControllerWrap();

    void start();
    void cancel();

    ListenableFlowController<UploadFinishNotification> &flowController() { return m_flowController; }

private:
    void unregister();

    QPointer<UploadManager> m_uploads;
    ListenableFlowController<UploadFinishNotification> m_flowController;
    Handler m_handler;
    std::unique_ptr<UploadCallbackImpl> m_listener;
};

/**
 * Reloads the folder a page shows when an upload into it finishes: 200 ms after the first one,
 * then at most once per 30 seconds for the last one held. The host says which uploads belong to it
 * and how it reloads; it hears only the uploads of the session whose upload manager it is given.
 */
class FileUploadListenMixin
{
public:
    struct Host
    {
        std::function<bool(const UploadFinishNotification &)> isMatch;
        std::function<void()> doRefresh;
    };

    FileUploadListenMixin(UploadManager *uploads, Host host);
    // The folder list's host: uploads into the folder on screen, reloaded as a refresh.
    static Host hostOf(FileListVModel *vmodel);
    ~FileUploadListenMixin();

    void listenUpload();
    void cancelListenUpload();

    // Test seams: the throttle's timer and the pause before a reload (200 ms).
    UploadFlowControllerWrap *wrap() const { return m_wrap.get(); }
    void setRefreshDelayMs(int ms) { m_refreshDelayMs = ms; }

private:
    QPointer<UploadManager> m_uploads;
    Host m_host;
    std::unique_ptr<UploadFlowControllerWrap> m_wrap;
    int m_refreshDelayMs = 200;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
