#pragma once

#include "http/http_pipeline.h"
#include "http/http_response.h"
#include "http/http_types.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

/**
 * Sends the module's requests to one server and turns every outcome into an HttpResponse; no verb
 * throws. Answers whose code is not 200 or 206 also go to HttpExceptionHandler.
 *
 * The named clients live for the process and read their server's current address at every
 * request, so a new sign-in on another server is followed at once and the old server is never
 * asked again. createIfAbsent() keeps one client per fixed address. Single-threaded (UI loop).
 *
 * Every request is made for one login state and carries that state's token and server only: a
 * client given one by forLogin() (a session's, a sign-in's) uses it for all its requests and, once
 * it has ended, sends nothing and answers -4. A client given none carries no token, and the named
 * clients whose server is the user's have no server then. A request without a server address is
 * refused before anything is sent (-1).
 */
class HttpClient
{
public:
    // A client fixed to one base address on the given configuration (the shared default if none).
    explicit HttpClient(QString baseUrl, std::shared_ptr<HttpPipeline> dio = {});

    // The location service (production or test by the environment flag).
    static HttpClient &lbs();
    // The signed-in user's control server.
    static HttpClient &control();
    // The transfer server learnt after sign-in.
    static HttpClient &transfer();
    // The OAuth server: the control server in production, else the regional web server.
    static HttpClient &oauth();
    // The AI service on the control server (its own configuration).
    static HttpClient &ai();
    // The AI upload service (its own configuration, request bodies logged).
    static HttpClient &aiTransfer();
    // Downloads from the control server, on a configuration without response decoding.
    static HttpClient &download();
    // The pooled client of a fixed address (the regional web server when none is given).
    static HttpClient &createIfAbsent(const std::optional<QString> &baseUrl = std::nullopt);

    // The same client for the requests of one login state (see above).
    HttpClient forLogin(LoginState *state) const;
    // The login state a request made now is for; null when none was given or it is gone.
    LoginState *login() const;

    // The server address as the login state requests are made for now has it.
    QString baseUrl() const;
    std::shared_ptr<HttpPipeline> dio() const { return m_dio; }

    // Receive time-out 10,000 ms.
    QCoro::Task<HttpResponse> get(QString path, QVariantMap parameters = {}, CancelToken *cancelToken = nullptr);
    // The parameters are the body (maps and lists as JSON), not the query.
    QCoro::Task<HttpResponse> post(QString path, QVariant parameters = {}, CancelToken *cancelToken = nullptr,
                                   std::optional<int> receiveTimeoutMs = std::nullopt);
    // A multipart form built field by field; none sends no body.
    QCoro::Task<HttpResponse> postForm(QString path, std::optional<FormData> form = std::nullopt,
                                       CancelToken *cancelToken = nullptr);
    QCoro::Task<HttpResponse> postJson(QString path, QVariant body);

    // Builds the form around one file part with the builder (it places the part beside its own fields).
    using FormBuilder = std::function<std::optional<FormData>(const MultipartFile &part)>;
    // Sends the bytes [offset, offset + length) of a local file; an empty form is -2 "参数错误" and
    // nothing is sent; a file that cannot give those bytes is -1. The token ends the request (-4).
    QCoro::Task<HttpResponse> upload(FormBuilder builder, QString fileName, QString localPath, qint64 length,
                                     qint64 offset, QString path, CancelToken *cancelToken = nullptr);
    // Posts {"content": the bytes as a file part, "fileName", "directory" (of the remote path), "offset": 0}.
    QCoro::Task<HttpResponse> uploadFileByBytes(QByteArray bytes, QString remoteFilePath, QString fileName,
                                                QString path);
    // Downloads the address (used as it is) to the file; 200 and 206 give 200 "请求成功". A failed
    // transfer leaves no file behind. A receive time-out, when given, ends a stalled body with -5.
    // `expectedBytes`, the file's size as the NAS announced it: a body growing past it fails.
    QCoro::Task<HttpResponse> download(QString url, QString savePath, CancelToken *cancelToken = nullptr,
                                       std::optional<int> receiveTimeoutMs = std::nullopt,
                                       std::optional<qint64> expectedBytes = std::nullopt);

private:
    using BaseUrl = std::function<QString(const LoginState *)>;
    HttpClient(BaseUrl baseUrl, std::shared_ptr<HttpPipeline> dio);

    // The options every request starts from, made for that state.
    RequestOptions madeNow() const;

    QCoro::Task<HttpResponse> request(HttpMethod method, QString path, std::optional<int> receiveTimeoutMs,
                                      QVariant data, QVariantMap parameters, QPointer<CancelToken> cancelToken);
    static void handlerResponse(const HttpResponse &response, const RequestOptions &options);

    BaseUrl m_baseUrl;
    std::shared_ptr<HttpPipeline> m_dio;
    bool m_bound = false;
    QPointer<LoginState> m_login;
};
