/*
 * Refreshes a file list after uploads into it finish, without one refresh per upload in a burst.
 * The manager calls UploadCallbackImpl, which feeds a notification to the flow controller in
 * UploadFlowControllerWrap; the controller filters and throttles it and calls the handler set by
 * FileUploadListenMixin, which schedules the host's refresh. The mixin owns the wrap, and the wrap
 * owns the controller and the listener. The manager is given a plain pointer to the listener,
 * which must be unregistered before it is destroyed.
 */
#include "list_kit/file_transfers.h"

#include "list_kit/internal/file_delegate/listenable_flow_controller.h"

#include <upload/upload_data_source_callback.h>

#include <core/logger/log.h>
#include <upload/upload_manager.h>
#include <vmodel/file_list_vmodel.h>

#include <QPointer>
#include <QTimer>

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

namespace {
void streamLog(const QString &message)
{
    Log::shared().info(QStringLiteral("streamFlow"), message);
}

// Wraps a value known at once as a task, for handlers that have nothing to await.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}
}  // namespace

UploadFlowControllerWrap::UploadFlowControllerWrap(UploadManager *uploads, Filter filter, Handler handler)
    : m_uploads(uploads)
    , m_flowController(std::make_unique<ListenableFlowController<UploadFinishNotification>>())
    , m_handler(std::move(handler))
{
    // If uploads A, B and C finish within one interval and the handler accepts A, it is called
    // twice: for A at once, then for C when the interval ends, since C replaced B as the held
    // event.
    m_flowController->interval = kInterval;
    m_flowController->filter = std::move(filter);
    m_flowController->downstream = [this](UploadFinishNotification data) {
        // Answering false without a handler keeps the controller from opening a quiet interval.
        return m_handler ? m_handler(std::move(data)) : answer(false);
    };
    m_flowController->onStart = [this] {
        // This assignment destroys the previous listener, so that one must be off the manager's
        // list by now; start() sees to it.
        m_listener = std::make_unique<UploadCallbackImpl>(
            [this](const QString &taskId, const QString &, const QString &remotePath, const QString &localPath) {
                UploadFinishNotification n;
                n.taskId = taskId;
                n.filePath = localPath;
                n.remoteDir = remotePath;
                m_flowController->onUpStream(std::move(n));
            });
        if (m_uploads)
            m_uploads->registerUploadListener(m_listener.get());
    };
    m_flowController->onCancel = [this] { unregister(); };
}

ListenableFlowController<UploadFinishNotification> &UploadFlowControllerWrap::flowController()
{
    return *m_flowController;
}

UploadFlowControllerWrap::~UploadFlowControllerWrap()
{
    unregister();
}

// m_listener stays set afterwards, so cancel() followed by the destructor asks the manager to
// remove the same listener twice.
void UploadFlowControllerWrap::unregister()
{
    // The manager goes with its session, and its list of listeners with it.
    if (m_listener && m_uploads)
        m_uploads->unRegisterUploadListener(m_listener.get());
}

void UploadFlowControllerWrap::start()
{
    // A second start must not leave the first listener registered behind the new one.
    unregister();
    m_flowController->startStream();
}

void UploadFlowControllerWrap::cancel()
{
    m_flowController->cancel();
}

FileUploadListenMixin::FileUploadListenMixin(UploadManager *uploads, Host host)
    : m_uploads(uploads), m_host(std::move(host))
{
}

FileUploadListenMixin::Host FileUploadListenMixin::hostOf(FileListVModel *vmodel)
{
    // Once the list is destroyed the guard reads null: nothing matches and no refresh starts.
    QPointer<FileListVModel> guarded(vmodel);
    return Host{[guarded](const UploadFinishNotification &n) { return guarded && guarded->isMatch(n.remoteDir); },
                [guarded] {
                    if (guarded)
                        guarded->work().start(guarded->doRefresh(true));
                }};
}

FileUploadListenMixin::~FileUploadListenMixin()
{
    *m_alive = false;
    cancelListenUpload();
}

void FileUploadListenMixin::listenUpload()
{
    cancelListenUpload();
    auto filter = [this](const UploadFinishNotification &n) {
        const bool hit = m_host.isMatch && m_host.isMatch(n);
        if (hit)
            streamLog(QStringLiteral("hit data on file_list: ") + n.toString());
        return hit;
    };
    auto handler = [this](UploadFinishNotification n) {
        // Matched again because a held event arrives later than it was filtered, and the host's
        // answer may have changed by then. False opens no new interval.
        if (!m_host.isMatch || !m_host.isMatch(n))
            return answer(false);
        streamLog(QStringLiteral("receive downstream data on file_list of: ") + n.toString());
        std::weak_ptr<bool> alive = m_alive;
        // The handler answers before the refresh runs, so the quiet interval does not wait for it.
        // A delay already started outlasts cancelListenUpload(), and m_alive keeps it from
        // touching a destroyed mixin.
        QTimer::singleShot(m_refreshDelayMs, [this, alive] {
            const auto guard = alive.lock();
            if (guard && *guard && m_host.doRefresh)
                m_host.doRefresh();
        });
        return answer(true);
    };
    // The filter and handler capture this, so the wrap must not outlive the mixin that owns it.
    m_wrap = std::make_unique<UploadFlowControllerWrap>(m_uploads.data(), filter, handler);
    m_wrap->start();
}

void FileUploadListenMixin::cancelListenUpload()
{
    if (m_wrap)
        m_wrap->cancel();
}
