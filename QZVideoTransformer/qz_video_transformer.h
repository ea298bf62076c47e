#pragma once

#include "QZVideoTransformer/qzvt_data_storage.h"
#include "QZVideoTransformer/qzvt_http_server.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QZVTDataProviderManager;
class QZVTWorkers;

/**
 * The video proxy as the plug-in sees it: a local HTTP server that streams NAS, SMB and HTTP
 * videos with ranges, filling and reusing an on-disk segment cache, plus covers and the cache's
 * size and clearing. One per process in the product (shared()); tests make their own with a free
 * port and a cache folder of their own.
 *
 * Lives on the UI thread. Completions of the asynchronous calls run on a worker thread.
 */
class QZVideoTransformer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int port = 8899;      // 0: any free port
        QString cacheFolder;  // empty: "QZVTVideoTransformer" in the documents folder
        QZVTDataStorageConfig config = QZVTDataStorageConfig::defaultConfig();
        QZVTHttpServerTimeouts timeouts = {};
    };

    // The process-wide proxy, made with the options given to configureShared() if any.
    static QZVideoTransformer &shared();
    // Before the first shared(): the options of the shared proxy (tests, demo host).
    static void configureShared(const Options &options);

    explicit QZVideoTransformer(Options options, QObject *parent = nullptr);
    ~QZVideoTransformer() override;

    // Starts serving and follows the app's state: stopped in the background, started again in
    // the foreground. Idempotent. False when the server could not listen (its port is taken).
    bool setup();

    // The proxy address of a source: the loopback address and port the server holds and a handle
    // only this process knows, nothing of the source's address or its tokens; it plays again after
    // the app comes back from the background (the server listens on the same port). Nothing
    // for an empty source, and nothing while the server does not listen, since whoever holds the
    // port would then get the player's requests.
    std::optional<QString> proxyUrlFrom(const QString &source) const;
    void getCacheSizeWithCompletion(std::function<void(qint64)> completion);
    // Deletes every cached resource not being served, and the index.
    void cleanCache(std::function<void()> done = {});
    void setLogEnable(bool enable);
    // The first frame, or nothing; decoded on a worker thread.
    void getVideoCoverImage(const QString &address, std::function<void(std::optional<QImage>)> completion);
    // A host ("192.168.1.5") as it is, or the host of an address beginning with "http".
    void setNasHttpHost(const QString &text);

    void appDidEnterBackground();
    // False when the server could not listen again.
    bool appWillEnterForeground();

    QZVTHttpServer &httpServer() { return *m_httpServer; }
    QZVTDataStorage &storage() { return *m_storage; }
    QZVTDataProviderManager &providerManager() { return *m_providerManager; }

private:
    std::unique_ptr<QZVTDataStorage> m_storage;
    std::unique_ptr<QZVTWorkers> m_workers;
    std::unique_ptr<QZVTDataProviderManager> m_providerManager;
    std::unique_ptr<QZVTHttpServer> m_httpServer;
    bool m_setUp = false;
};
