/*
 * Wires the cache storage, the workers, the provider manager and the HTTP server into one object
 * and drives them from the app's state. To play a source, setup() starts the server, then
 * proxyUrlFrom() publishes the source there and builds an address from the handle it gets back.
 * Each layer is handed the ones built before it, so construction runs from storage up to server
 * and the destructor shuts down from the server. Cache sizing and cover decoding go to the global
 * thread pool, so they don't hold up the caller.
 */
#include "QZVideoTransformer/qz_video_transformer.h"

#include "QZVideoTransformer/qzvt_data_provider.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_http_server.h"
#include "QZVideoTransformer/qzvt_url_utils.h"
#include "QZVideoTransformer/qzvt_video_cover.h"
#include "QZVideoTransformer/qzvt_workers.h"

#include <platform/app_paths.h>

#include <QGuiApplication>
#include <QThreadPool>
#include <QUrl>

#include <mutex>

namespace {

std::mutex s_sharedMutex;
std::optional<QZVideoTransformer::Options> s_sharedOptions;  // guarded by s_sharedMutex

}  // namespace

void QZVideoTransformer::configureShared(const Options &options)
{
    std::lock_guard lock(s_sharedMutex);
    s_sharedOptions = options;
}

QZVideoTransformer &QZVideoTransformer::shared()
{
    // Runs once, even when threads race for the first call, so options configured later change
    // nothing. The object is never deleted and lives until the process ends.
    static QZVideoTransformer *instance = [] {
        std::lock_guard lock(s_sharedMutex);
        return new QZVideoTransformer(s_sharedOptions.value_or(Options{}));
    }();
    return *instance;
}

QZVideoTransformer::QZVideoTransformer(Options options, QObject *parent) : QObject(parent)
{
    const QString folder = options.cacheFolder.isEmpty()
                               ? platform::AppPaths::documentsDir() + QStringLiteral("/QZVTVideoTransformer")
                               : options.cacheFolder;
    m_storage = std::make_unique<QZVTDataStorage>(folder, options.config);
    m_workers = std::make_unique<QZVTWorkers>();
    m_providerManager = std::make_unique<QZVTDataProviderManager>(*m_storage, *m_workers);
    m_httpServer = std::make_unique<QZVTHttpServer>(*m_providerManager, options.port, options.timeouts);
}

QZVideoTransformer::~QZVideoTransformer()
{
    // First, so that no new request makes a provider while the existing ones are being closed.
    m_httpServer->stop();
    m_providerManager->closeAll();
    // Downloads end once their readers are gone; wait for them before the storage goes.
    m_workers.reset();
    m_storage->flush();
}

bool QZVideoTransformer::setup()
{
    // The flag guards only the connection. The server start below runs on each call, so a setup()
    // that failed to listen can be repeated without handling state changes twice.
    if (!m_setUp) {
        m_setUp = true;
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                // The inactive state matches neither branch, so a brief loss of focus leaves the
                // server running.
                if (state == Qt::ApplicationActive)
                    appWillEnterForeground();
                else if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
                    appDidEnterBackground();
            });
        }
    }
    return m_httpServer->start();
}

std::optional<QString> QZVideoTransformer::proxyUrlFrom(const QString &source) const
{
    const std::optional<QString> served = QZVTHttpURL::servedSource(source);
    if (!served)
        return std::nullopt;
    const QByteArray handle = m_httpServer->publish(*served);
    if (handle.isEmpty())
        return std::nullopt;
    // The port comes from the server, not from the options: with port 0 the two differ.
    return QZVTHttpURL::generateProxyUrlBy(source, handle, m_httpServer->port());
}

void QZVideoTransformer::getCacheSizeWithCompletion(std::function<void(qint64)> completion)
{
    QZVTDataStorage *storage = m_storage.get();
    QThreadPool::globalInstance()->start(
        [storage, completion = std::move(completion)] { completion(storage->cacheSize()); });
}

void QZVideoTransformer::cleanCache(std::function<void()> done)
{
    m_storage->cleanAllCache(std::move(done));
}

void QZVideoTransformer::setLogEnable(bool enable)
{
    // A static switch: it holds for every proxy in the process.
    QZVTLogger::setLogEnable(enable);
}

void QZVideoTransformer::getVideoCoverImage(const QString &address,
                                            std::function<void(std::optional<QImage>)> completion)
{
    QThreadPool::globalInstance()->start(
        [address, completion = std::move(completion)] { completion(QZVTVideoCover::firstFrame(address)); });
}

void QZVideoTransformer::setNasHttpHost(const QString &text)
{
    if (!text.startsWith(QLatin1String("http"))) {
        QZVTURLUtils::setNasHttpHost(text);
        return;
    }
    const QUrl url(text, QUrl::StrictMode);
    QZVTURLUtils::setNasHttpHost(url.isValid() ? url.host() : QString());
}

void QZVideoTransformer::appDidEnterBackground()
{
    // Decided before the server stops: stopping closes every answer, after which nothing would
    // count as served any more. Nothing is cleaned while a video is served.
    const bool serving = m_providerManager->hasValidProvider() || m_storage->hasResourceInUse();
    m_httpServer->onDidEnterBackground();
    if (!serving)
        m_storage->cleanOldCacheWithCompletion();
}

bool QZVideoTransformer::appWillEnterForeground()
{
    m_httpServer->onWillEnterForeground();
    return m_httpServer->isRunning();
}
