#include "QZVideoTransformer/qzvt_http_server.h"

#include "QZVideoTransformer/qzvt_data_provider.h"
#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <atomic>
#include <chrono>
#include <vector>

#include <httplib.h>

namespace {

const char kLoopback[] = "127.0.0.1";
constexpr size_t kThreadCount = 64;
constexpr qint64 kChunk = 256 * 1024;

QZVTDataRequest requestFor(const QString &source)
{
    QZVTDataRequest request;
    request.url = source;
    request.resourceId = QZVTURLUtils::resourceIdWithUrl(source);
    return request;
}

}  // namespace

std::optional<QZVTDataRequest> QZVTRequestUtils::buildDataRequestWithTarget(const QString &target)
{
    const QString address = QStringLiteral("http://localhost") + target;
    // The proxy address escaped the source with the strict set; take the value as written.
    const int question = address.indexOf(QLatin1Char('?'));
    if (question < 0)
        return std::nullopt;
    QString raw;
    bool found = false;
    for (const QString &piece : address.mid(question + 1).split(QLatin1Char('&'))) {
        if (piece.startsWith(QLatin1String("url="))) {
            raw = piece.mid(4);
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    const std::optional<QString> decoded = QZVTURLUtils::decodeUrl(raw);
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    return requestFor(QZVTURLUtils::normalizeUrl(*decoded));
}

QZVTHttpServer::QZVTHttpServer(QZVTDataProviderManager &manager, int port) : m_manager(manager), m_port(port) {}

QZVTHttpServer::~QZVTHttpServer()
{
    stop();
}

bool QZVTHttpServer::start()
{
    if (isRunning())
        return true;
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kThreadCount); };
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(30);
    server->set_read_timeout(30);
    // A player that stops reading while its buffer is full must not lose its connection at once.
    server->set_write_timeout(120);
    auto handler = [this](const httplib::Request &request, httplib::Response &response) { handle(request, response); };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->Patch(".*", handler);

    const int bound =
        m_port == 0 ? server->bind_to_any_port(kLoopback) : (server->bind_to_port(kLoopback, m_port) ? m_port : -1);
    if (bound <= 0) {
        qCWarning(lcVistrel) << "proxy not started: port" << m_port << "not available";
        return false;
    }
    m_boundPort = bound;
    m_server = std::move(server);
    httplib::Server *raw = m_server.get();
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([raw, done] {
        raw->listen_after_bind();
        done->store(true);
    });
    // The server ignores a stop until its thread has begun listening: a stop right after this
    // start would leave the thread listening and its join waiting for ever.
    while (!raw->is_running() && !done->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qCInfo(lcVistrel) << "proxy listening on" << kLoopback << m_boundPort;
    return true;
}

void QZVTHttpServer::stop()
{
    if (!m_server)
        return;
    m_server->stop();
    // Wakes answers waiting on their sources so the pool can wind down.
    m_manager.closeAll();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_boundPort = 0;
    qCInfo(lcVistrel) << "proxy stopped";
}

bool QZVTHttpServer::isRunning() const
{
    return m_server != nullptr;
}

int QZVTHttpServer::port() const
{
    return m_server ? m_boundPort : m_port;
}

void QZVTHttpServer::onDidEnterBackground()
{
    if (isRunning())
        stop();
}

void QZVTHttpServer::onWillEnterForeground()
{
    if (!isRunning())
        start();
}

void QZVTHttpServer::handle(const httplib::Request &request, httplib::Response &response)
{
    // The library would apply the "Range" field again on top of ours, and gets unsatisfiable
    // ranges wrong: the ranges are answered here, so it must see none.
    const_cast<httplib::Request &>(request).ranges.clear();

    const std::optional<QZVTDataRequest> dataRequest =
        QZVTRequestUtils::buildDataRequestWithTarget(QString::fromStdString(request.target));
    if (!dataRequest) {
        response.status = 400;
        return;
    }
    const QZVTRangeSpec spec = QZVTRangeSpec::parse(QByteArray::fromStdString(request.get_header_value("Range")));
    QZVTLogger::logWithFormatString(QStringLiteral("HttpResponse init with request :%1, range :%2")
                                        .arg(QZVTURLUtils::redactedUrl(dataRequest->url),
                                             QString::fromStdString(request.get_header_value("Range"))));

    std::shared_ptr<QZVTDataProvider> provider = m_manager.providerWithRequest(*dataRequest);
    // A play starts at byte 0: that is when the source is asked whether it changed. Seeks use
    // what is stored, so a cached seek never reaches the source.
    const bool fromStart =
        !spec.isPartial() ||
        ((spec.kind == QZVTRangeSpec::Kind::FromTo || spec.kind == QZVTRangeSpec::Kind::From) && spec.first == 0);
    const QZVTResourceInfoResult info = provider->prepareInfo(fromStart);
    if (info.error) {
        provider->close();
        response.status = 502;
        return;
    }
    const qint64 length = info.info->fileLength;
    const QZVTDataRange range = spec.resolve(length);
    if (QZVTCheckDataRangeIsInvalid(range)) {
        provider->close();
        if (spec.isPartial()) {
            response.status = 416;
            response.set_header("Content-Range", QStringLiteral("bytes */%1").arg(length).toStdString());
        } else {
            response.status = 200;
        }
        return;
    }

    const bool head = request.method == "HEAD";
    if (!head) {
        const QZVTError error = provider->prepare(range);
        if (error) {
            QZVTLogger::logWithFormatString(
                QStringLiteral("HttpResponse providerDidFaild:%1 responseDidAbort").arg(error.message));
            provider->close();
            response.status = 502;
            return;
        }
    }

    const QMap<QString, QString> fields = provider->responseHeader();
    response.set_header("Accept-Ranges", "bytes");
    if (spec.isPartial()) {
        response.status = 206;
        response.set_header("Content-Range",
                            QStringLiteral("bytes %1-%2/%3").arg(range.start).arg(range.end).arg(length).toStdString());
    } else {
        response.status = 200;
    }
    const std::string type = fields.value(QStringLiteral("Content-type")).toStdString();
    if (head) {
        provider->close();
        response.set_header("Content-Length", std::to_string(QZVTGetLengthOfRange(range)));
        response.set_header("Content-Type", type);
        return;
    }
    auto buffer = std::make_shared<std::vector<char>>(size_t(kChunk));
    response.set_content_provider(
        size_t(QZVTGetLengthOfRange(range)), type,
        [provider, buffer](size_t, size_t length, httplib::DataSink &sink) {
            QZVTError error;
            const qint64 n = provider->readData(buffer->data(), qMin<qint64>(qint64(length), kChunk), &error);
            if (n <= 0) {
                // Short of the announced length: closing the connection is all that is left.
                QZVTLogger::logWithFormatString(
                    QStringLiteral("HttpResponse providerDidFaild:%1 responseDidAbort").arg(error.message));
                return false;
            }
            return sink.write(buffer->data(), size_t(n));
        },
        [provider](bool) { provider->close(); });
}
