#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

/**
 * A plain HTTP video origin on 127.0.0.1: serves in-memory files with single byte ranges, an ETag
 * per file, and counts every request. Knobs: ignore Range (answer 200 with the whole body), hold
 * bodies back until released (to make clients overlap), and drop the validators.
 */
class FakeRangeOrigin
{
public:
    FakeRangeOrigin();
    ~FakeRangeOrigin();

    // An empty etag sends neither ETag nor Last-Modified.
    void put(const QString &path, const QByteArray &content, const QByteArray &etag = "\"v1\"");
    // Addressed as "localhost", so it never counts as the NAS (which the tests put at 127.0.0.1).
    QString url(const QString &path) const;

    // The Content-Type of a file's answers (video/x-matroska unless set).
    void setContentType(const QString &path, const QByteArray &type);
    // Answers requests for path with 302 to location.
    void redirect(const QString &path, const QByteArray &location);
    void setIgnoreRange(bool ignore);
    // While held, answers send their header and the first `after` bytes of their body, then wait.
    void holdBodies(bool hold, qint64 after = 0);

    int requestCount(const QString &path = {}) const;
    // The Range fields of the requests to path, in order ("" for none).
    QList<QByteArray> ranges(const QString &path) const;
    void clearRequests();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QHash<QString, std::pair<std::shared_ptr<const QByteArray>, QByteArray>> m_files;  // guarded by m_mutex
    QList<std::pair<QString, QByteArray>> m_requests;                                  // guarded by m_mutex
    QHash<QString, QByteArray> m_types;                                                // guarded by m_mutex
    QHash<QString, QByteArray> m_redirects;                                            // guarded by m_mutex
    bool m_ignoreRange = false;                                                        // guarded by m_mutex
    bool m_hold = false;                                                               // guarded by m_mutex
    qint64 m_holdAfter = 0;                                                            // guarded by m_mutex
    bool m_stopping = false;                                                           // guarded by m_mutex
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::thread m_thread;
};
