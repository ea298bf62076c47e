#pragma once

#include "http/cancel_token.h"
#include "http/http_response.h"
#include <login/repository/login_state.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

enum class HttpMethod { get, post, put };
QByteArray httpMethodText(HttpMethod method);

// A file part of a multipart form: the bytes in `content`, or, when `sourcePath` is set, the range
// [sourceOffset, sourceOffset + sourceLength) of that local file, streamed while it is sent so a
// large part never sits in memory.
struct MultipartFile
{
    QString filename;
    QByteArray content;
    QByteArray contentType = "application/octet-stream";
    QString sourcePath;
    qint64 sourceOffset = 0;
    qint64 sourceLength = 0;

    qint64 size() const { return sourcePath.isEmpty() ? content.size() : sourceLength; }
};
Q_DECLARE_METATYPE(MultipartFile)

// A multipart form: fields in the order added; a value holding a MultipartFile is a file part.
class FormData
{
public:
    FormData &add(const QString &name, const QVariant &value);
    FormData &addFile(const QString &name, const MultipartFile &file);
    const QList<QPair<QString, QVariant>> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

private:
    QList<QPair<QString, QVariant>> m_fields;
};
Q_DECLARE_METATYPE(FormData)

enum class ResponseType { json, plain, bytes, stream };

inline const QByteArray kJsonContentType = "application/json; charset=utf-8";

// Time-outs and defaults that a client configuration shares.
struct BaseOptions
{
    std::optional<int> connectTimeoutMs = 20000;
    std::optional<int> sendTimeoutMs = 20000;
    std::optional<int> receiveTimeoutMs;  // none: wait as long as the answer takes
    QByteArray contentType = kJsonContentType;
    QString baseUrl;
};

// One request as it travels through the stages.
struct RequestOptions
{
    HttpMethod method = HttpMethod::get;
    QString baseUrl;
    QString path;  // joined to baseUrl as given; an absolute address is used alone
    QVariantMap queryParameters;
    QVariant data;                                 // none, a map or list (JSON), a text, bytes, or a FormData
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order set
    QByteArray contentType = kJsonContentType;
    ResponseType responseType = ResponseType::json;
    std::optional<int> connectTimeoutMs;
    std::optional<int> sendTimeoutMs;
    std::optional<int> receiveTimeoutMs;
    QPointer<CancelToken> cancelToken;
    QString savePath;  // a download writes the body here
    // What a download may write: the size the NAS announced for the file. A body that grows past
    // it (a gzip coded one can grow without end) fails the download. Negative: none given.
    qint64 expectedBytes = -1;
    // The whole time a request whose answer is kept in memory may take, beside the idle
    // time-out; unset: HttpTransport::kApiDeadlineMs; 0: none. Downloads and uploads have none.
    std::optional<int> deadlineMs;
    // The most decoded body bytes an answer kept in memory may carry; unset:
    // HttpExchange::kMaxAnswerBytes. A full picture may need more than an API answer.
    std::optional<qint64> answerLimitBytes;
    bool isRepeat = false;  // sent again after a token refresh
    // The login state whose token the request carries; null once that user's state has ended.
    QPointer<LoginState> loginState;
    // loginState was set when the request was made: it carries that state's token or none at all.
    bool hasLoginState = false;

    // Sets the state the request is made for, unless it was made for one already.
    void madeFor(LoginState *state);
    // The state whose token to send: the one it was made for; null once that has ended.
    LoginState *sendingFor() const;

    QUrl uri() const;
    QByteArray header(const QByteArray &name) const;
    // Overwrites the value in place, or appends a new header.
    void setHeader(const QByteArray &name, const QByteArray &value);
};

// An answer from the server, with the envelope once the decoding stage made one.
struct RawResponse
{
    int statusCode = -1;
    QString statusMessage;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<HttpResponse> envelope;
    RequestOptions request;
};

// A failed request on its way through the stages.
struct HttpError
{
    enum class Kind { cancel, connectTimeout, sendTimeout, receiveTimeout, response, other };

    Kind kind = Kind::other;
    QString message;  // free of secrets: addresses in it are masked
    std::optional<RawResponse> response;
    bool socketFailure = false;  // the connection could not be made or broke
    QString cancelReason;
    bool skipErrorStages = false;  // goes straight to the caller
    RequestOptions request;
};

// The path to put after the base address so that exactly one slash sits between them when both
// or neither carry one; when exactly one does, the path stays as it is.
QString pathAfterBase(const QString &base, const QString &path);
