/*
 * Sends one HTTP request and turns its end into either a RawResponse or an HttpError. send builds
 * the request and body, attaches an inactivity timer and a cancel hook, and suspends until the
 * reply finishes. Both hooks work by aborting the reply and leave their reason in a shared Watch,
 * which is read after the wait to classify the outcome. With a savePath, 2xx bytes are written to
 * the file as they arrive, while other bodies are collected in memory.
 */
#include "common/http/http_transport.h"

#include "common/logger/redact.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <memory>

namespace {
QNetworkAccessManager *manager()
{
    // One per process, living on the UI thread like every request.
    static QNetworkAccessManager *nam = new QNetworkAccessManager();
    return nam;
}

// The result has no parent yet; the caller must keep it alive until the upload is over, which send
// does by parenting it to the reply.
QHttpMultiPart *buildMultipart(const FormData &form)
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : form.fields()) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=\"" + name.toUtf8() + '"';
        // The exact type is checked as well, so a value that could merely be converted to a
        // MultipartFile is still sent as a plain text field.
        if (value.canConvert<MultipartFile>() && value.userType() == qMetaTypeId<MultipartFile>()) {
            const auto file = value.value<MultipartFile>();
            disposition += "; filename=\"" + file.filename.toUtf8() + '"';
            part.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType);
            part.setBody(file.content);
        } else {
            part.setBody(value.toString().toUtf8());
        }
        part.setRawHeader("Content-Disposition", disposition);
        multi->append(part);
    }
    return multi;
}

QByteArray encodeBody(const QVariant &data)
{
    switch (data.typeId()) {
        case QMetaType::QByteArray:
            return data.toByteArray();
        case QMetaType::QString:
            return data.toString().toUtf8();
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            // Maps and lists become compact JSON; a plain value such as 42 falls to the default
            // and is sent as the text "42".
            return QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact);
        default:
            return data.toString().toUtf8();
    }
}

// True only for failures of the connection or the proxy. Others, such as a failed TLS handshake,
// answer false.
bool isSocketFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

// The reply as we saw it end; flags set by our own timer and cancel hook.
struct Watch
{
    bool timedOut = false;
    bool cancelled = false;
    bool gotBytes = false;
    QString cancelReason;
};
}  // namespace

QCoro::Task<HttpOutcome> HttpTransport::send(RequestOptions options)
{
    const QUrl url = options.uri();
    const QString shownUrl = Redact::text(url.toString());
    // A token cancelled earlier would not be noticed by the signal connection made further down,
    // so its state is checked before anything is sent.
    if (options.cancelToken && options.cancelToken->isCancelled()) {
        HttpError e;
        e.kind = HttpError::Kind::cancel;
        e.cancelReason = options.cancelToken->reason();
        e.message = QStringLiteral("request cancelled before it was sent: ") + shownUrl;
        e.request = options;
        co_return e;
    }

    QNetworkRequest request(url);
    // An empty value is still sent (a null one would remove the header).
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    const QByteArray verb = httpMethodText(options.method);
    QNetworkReply *reply = nullptr;
    if (options.data.userType() == qMetaTypeId<FormData>()) {
        QHttpMultiPart *multi = buildMultipart(options.data.value<FormData>());
        reply = manager()->sendCustomRequest(request, verb, multi);
        // Qt reads the parts while uploading, so they must live as long as the reply; as its child
        // they are deleted with it. No content type is set in this branch because Qt adds its own
        // with the part boundary.
        multi->setParent(reply);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, options.contentType);
        const bool hasBody = options.data.isValid() && !options.data.isNull();
        if (hasBody)
            reply = manager()->sendCustomRequest(request, verb, encodeBody(options.data));
        else if (options.method == HttpMethod::get)
            reply = manager()->get(request);
        else
            reply = manager()->sendCustomRequest(request, verb, QByteArray());
    }
    // Covers each co_return below. Deletion is deferred because the coroutine may be resumed from
    // inside one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    auto watch = std::make_shared<Watch>();
    QTimer timer;
    timer.setSingleShot(true);
    // One limit applies, and the receive timeout wins: with 30000 for receiving and 5000 for
    // connecting, the timer runs 30000 ms. No limit, or one of 0 or less, means no timer.
    const std::optional<int> limit = options.receiveTimeoutMs ? options.receiveTimeoutMs : options.connectTimeoutMs;
    if (limit && *limit > 0) {
        timer.setInterval(*limit);
        QObject::connect(&timer, &QTimer::timeout, reply, [reply, watch] {
            watch->timedOut = true;
            reply->abort();
        });
        // Progress in either direction starts the timer again, so the limit measures silence and
        // not total time: at 10000 ms a steady five-minute transfer goes through, while a
        // 10-second stall ends it. Reports of 0 bytes do not count.
        auto restart = [&timer, watch](qint64 done, qint64) {
            if (done > 0) {
                watch->gotBytes = true;
                timer.start();
            }
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, restart);
        timer.start();
    }
    if (options.cancelToken) {
        QObject::connect(options.cancelToken, &CancelToken::cancelled, reply, [reply, watch](const QString &reason) {
            // The flag and reason are set before abort(), because abort() finishes the reply and
            // the code after the wait depends on them.
            watch->cancelled = true;
            watch->cancelReason = reason;
            reply->abort();
        });
    }

    std::unique_ptr<QFile> file;
    QByteArray body;
    auto statusOf = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
    if (!options.savePath.isEmpty()) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
            const int status = statusOf().toInt();
            // The file is opened, and truncated, only when the first bytes of a 2xx answer arrive,
            // so an error page never overwrites what is at savePath.
            if (status >= 200 && status < 300) {
                if (!file) {
                    file = std::make_unique<QFile>(options.savePath);
                    file->open(QIODevice::WriteOnly | QIODevice::Truncate);
                }
                file->write(reply->readAll());
            } else {
                body += reply->readAll();
            }
        });
    }

    co_await reply;
    timer.stop();
    if (reply->isOpen())
        body += reply->readAll();

    RawResponse raw;
    const QVariant status = statusOf();
    // Without a status line, for example when the host was not found, the code is -1.
    raw.statusCode = status.isValid() ? status.toInt() : -1;
    raw.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &h : reply->rawHeaderPairs()) raw.headers.append({h.first.toLower(), h.second});
    raw.body = body;
    raw.request = options;

    HttpError e;
    e.request = options;
    const auto error = reply->error();
    bool downloaded = false;
    // Checked before reply->error(), since a cancel and a timeout both abort the reply and Qt's
    // error code would not tell them apart.
    if (watch->cancelled) {
        e.kind = HttpError::Kind::cancel;
        e.cancelReason = watch->cancelReason;
        e.message = QStringLiteral("request cancelled: ") + shownUrl;
    } else if (watch->timedOut) {
        e.kind = options.receiveTimeoutMs ? HttpError::Kind::receiveTimeout : HttpError::Kind::connectTimeout;
        e.message = QStringLiteral("timed out after %1 ms: ").arg(*limit) + shownUrl;
    } else if (error == QNetworkReply::NoError || (error > 200 && error < 500 && status.isValid())) {
        if (raw.statusCode >= 200 && raw.statusCode < 300) {
            if (file) {
                file->close();
                downloaded = true;
            } else if (!options.savePath.isEmpty()) {
                // An empty 2xx body still leaves a (empty) file behind, as a download should.
                QFile empty(options.savePath);
                empty.open(QIODevice::WriteOnly | QIODevice::Truncate);
                downloaded = true;
            }
            co_return raw;
        }
        e.kind = HttpError::Kind::response;
        e.message = QStringLiteral("HTTP %1 %2: ").arg(raw.statusCode).arg(raw.statusMessage) + shownUrl;
        e.response = raw;
    } else {
        e.kind = HttpError::Kind::other;
        e.socketFailure = isSocketFailure(error);
        // Qt's own error text repeats the full address, query included; ours masks it.
        e.message = QStringLiteral("network error %1: ").arg(int(error)) + shownUrl;
    }
    // Reached only on failure: a file that was already started holds a partial download and is
    // removed, so that it cannot pass for a complete one.
    if (file && !downloaded) {
        file->close();
        file->remove();
    }
    co_return e;
}

void HttpTransport::closeIdleConnections()
{
    // The manager is shared by all requests of the process, so this affects the kept connections
    // to every host; the next request has to connect anew.
    manager()->clearConnectionCache();
}
