/*
 * Serves byte arrays held in memory over loopback HTTP, on a listener thread that starts in the
 * constructor and is joined in the destructor. One catch-all handler records the request, copies
 * what it needs out of the shared tables under m_mutex, then lets go of the lock and sends the
 * body piece by piece through a content provider. The setters take the same mutex, so a test may
 * change files and knobs while requests are running. holdBodies and the destructor also notify
 * m_released, the condition on which held bodies wait.
 */
#include "tests/vistrel/fake_range_origin.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

FakeRangeOrigin::FakeRangeOrigin() : m_server(std::make_unique<httplib::Server>())
{
    // A held body keeps its worker asleep in the provider below, so the pool must be larger than
    // the number of clients a test holds at once; further requests would wait for a free worker.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    m_server->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        const QString path = QString::fromStdString(req.path);
        const QByteArray range = QByteArray::fromStdString(req.get_header_value("Range"));
        // Ranges are answered here; the library must not apply them a second time.
        const_cast<httplib::Request &>(req).ranges.clear();
        // Shared ownership: the provider runs after the lock is gone, and put() may replace the
        // file meanwhile.
        std::shared_ptr<const QByteArray> content;
        QByteArray etag;
        QByteArray type;
        bool ignoreRange = false;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the lookups, so redirected and unknown paths count as requests too.
            m_requests.append({path, range});
            if (m_redirects.contains(path)) {
                res.status = 302;
                res.set_header("Location", m_redirects.value(path).toStdString());
                return;
            }
            type = m_types.value(path, "video/x-matroska");
            const auto it = m_files.constFind(path);
            if (it == m_files.cend()) {
                res.status = 404;
                return;
            }
            content = it->first;
            etag = it->second;
            ignoreRange = m_ignoreRange;
        }
        const qint64 size = content->size();
        qint64 from = 0;
        qint64 to = size - 1;
        if (!ignoreRange && range.startsWith("bytes=")) {
            // For a 10-byte file, "bytes=2-5" gives 2 to 5, "bytes=7-" has an empty second part
            // and gives 7 to 9, "bytes=3-99" is cut to 3 to 9, and "bytes=10-" is answered 416.
            const QList<QByteArray> bounds = range.mid(6).split('-');
            from = bounds.value(0).toLongLong();
            to = bounds.value(1).isEmpty() ? size - 1 : qMin(size - 1, bounds.value(1).toLongLong());
            if (from >= size || to < from) {
                res.status = 416;
                return;
            }
            res.status = 206;
            res.set_header("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(to).arg(size).toStdString());
        } else {
            res.status = 200;
        }
        if (!etag.isEmpty()) {
            res.set_header("ETag", etag.toStdString());
            res.set_header("Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT");
        }
        res.set_header("Accept-Ranges", "bytes");
        res.set_content_provider(
            size_t(to - from + 1), type.toStdString(),
            [this, content, from](size_t offset, size_t length, httplib::DataSink &sink) {
                // Pieces of 256 KiB at most, so a long body comes back to the hold and stop checks
                // between them.
                size_t n = std::min<size_t>(length, 256 * 1024);
                {
                    std::unique_lock lock(m_mutex);
                    // The offset counts from the start of this answer's body, not of the file.
                    // With a hold after 1000, the call at offset 0 passes and is cut to 1000 bytes
                    // below; the next, at offset 1000, sleeps here.
                    m_released.wait(lock, [&] { return !m_hold || m_stopping || qint64(offset) < m_holdAfter; });
                    if (m_stopping)
                        return false;
                    if (m_hold)
                        n = std::min<size_t>(n, size_t(m_holdAfter - qint64(offset)));
                }
                return sink.write(content->constData() + from + offset, n);
            });
    });
    // Bound before the thread starts, so m_port is set when the constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop before the listener runs does not reach it, and the join below would wait for ever.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // fixed-wait: pause between polls of the listener
}

FakeRangeOrigin::~FakeRangeOrigin()
{
    {
        // The flag and the wake-up come before stop(): a worker asleep in a held body would
        // otherwise keep the join from returning.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    m_thread.join();
}

void FakeRangeOrigin::put(const QString &path, const QByteArray &content, const QByteArray &etag)
{
    std::lock_guard lock(m_mutex);
    m_files.insert(path, {std::make_shared<const QByteArray>(content), etag});
}

QString FakeRangeOrigin::url(const QString &path) const
{
    return QStringLiteral("http://localhost:%1%2").arg(m_port).arg(path);
}

void FakeRangeOrigin::setContentType(const QString &path, const QByteArray &type)
{
    std::lock_guard lock(m_mutex);
    m_types.insert(path, type);
}

void FakeRangeOrigin::redirect(const QString &path, const QByteArray &location)
{
    std::lock_guard lock(m_mutex);
    m_redirects.insert(path, location);
}

void FakeRangeOrigin::setIgnoreRange(bool ignore)
{
    std::lock_guard lock(m_mutex);
    m_ignoreRange = ignore;
}

void FakeRangeOrigin::holdBodies(bool hold, qint64 after)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
        m_holdAfter = after;
    }
    m_released.notify_all();
}

int FakeRangeOrigin::requestCount(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    if (path.isEmpty())
        return m_requests.size();
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(), [&](const auto &r) { return r.first == path; }));
}

QList<QByteArray> FakeRangeOrigin::ranges(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    QList<QByteArray> out;
    for (const auto &r : m_requests)
        if (r.first == path)
            out << r.second;
    return out;
}

void FakeRangeOrigin::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}
