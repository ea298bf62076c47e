/*
 * Sends NAS requests as HTTP posts and gives back their envelopes. exec uses the object's own
 * client or the shared control client, while execNasRequest is given one; both lead to request,
 * which refuses an empty method, answers from mock data, settles the timeout and builds the body.
 * Only then does send, the coroutine, wait for the network.
 */
#include "protocol/internal/http/file_base_proto.h"

#include <http/cancel_token.h>
#include <http/http_client.h>
#include <http/http_response.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

QByteArray FileBaseProto::envelopeBody(const NasURL &url, const NasRequest &request)
{
    QByteArray body("{\"method\":");
    // The method is put in a one-element array so that Qt quotes and escapes it; the brackets are
    // then cut off, so ["list"] becomes "list" with its quotes.
    body += QJsonDocument(QJsonArray{url.method}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    body += ",\"type\":" + QByteArray::number(int(url.type));
    body += ",\"data\":" + writeJsonObject(request.toJson()) + '}';
    return body;
}

namespace {
// Wraps a finished envelope in a task, so the early exits of request return the same type as a
// real send.
QCoro::Task<CommonNasResponse> ready(CommonNasResponse response)
{
    co_return response;
}

// Atomic, so the default can be changed on one thread while requests read it on another.
std::atomic_int s_defaultReceiveTimeoutMs{FileBaseProto::kDefaultReceiveTimeoutMs};
}  // namespace

void FileBaseProto::setDefaultReceiveTimeoutMs(int ms)
{
    s_defaultReceiveTimeoutMs = ms;
}

QCoro::Task<CommonNasResponse> FileBaseProto::execNasRequest(const HttpClient &client, const NasURL &url,
                                                             const NasRequest &request,
                                                             std::optional<QVariantMap> mockData, int receiveTimeout,
                                                             CancelToken *token)
{
    return FileBaseProto::request(client, url, request, std::move(mockData), receiveTimeout, token);
}

QCoro::Task<CommonNasResponse> FileBaseProto::exec(const NasURL &url, const NasRequest &request,
                                                   std::optional<QVariantMap> mockData, int receiveTimeout,
                                                   CancelToken *token) const
{
    const HttpClient &client = m_client ? *m_client : HttpClient::control();
    return FileBaseProto::request(client, url, request, std::move(mockData), receiveTimeout, token);
}

QCoro::Task<CommonNasResponse> FileBaseProto::request(const HttpClient &client, const NasURL &url,
                                                      const NasRequest &request, std::optional<QVariantMap> mockData,
                                                      int receiveTimeout, CancelToken *token)
{
    // Not a coroutine itself: the arguments are read here, only values go on to the request.
    if (url.method.isEmpty())
        return ready(CommonNasResponse::failure(QStringLiteral("-10")));
    if (mockData) {
        const HttpResponse mocked = HttpResponse::fromJson(*mockData);
        // Mock data never reaches the network; a code other than 200 becomes a failure carrying
        // that code.
        if (mocked.code == 200)
            return ready(CommonNasResponse::fromJson(mocked.data.toMap()));
        return ready(CommonNasResponse::failure(QString::number(mocked.code), mocked.message));
    }
    // The constant doubles as "no choice made": a caller passing exactly this value gets the
    // adjustable default too.
    if (receiveTimeout == kDefaultReceiveTimeoutMs)
        receiveTimeout = s_defaultReceiveTimeoutMs.load();
    // The type selects the path and is written into the body; the HTTP call itself is a post in
    // either case.
    const QString path = url.type == HttpMethod::get ? kSdkDataPath : kDataPath;
    return send(client, path, envelopeBody(url, request), receiveTimeout, QPointer<CancelToken>(token));
}

// The parameters are taken by value so that they live in the coroutine while it is suspended, when
// the caller's objects may be gone. The QPointer turns null if the token is destroyed.
QCoro::Task<CommonNasResponse> FileBaseProto::send(HttpClient client, QString path, QByteArray body, int receiveTimeout,
                                                   QPointer<CancelToken> token)
{
    const HttpResponse response = co_await client.post(path, body, token.data(), receiveTimeout);
    co_return CommonNasResponse::fromHttpResponse(response);
}
