/*
 * Turns each verb into one RequestOptions, sends it through an HttpPipeline and flattens the
 * outcome into an HttpResponse. madeNow() fixes the login state and server address; request()
 * carries the get and post verbs and, through postForm(), both uploads, while download() runs its
 * own fetch because the body goes to a file. Both end in handlerResponse(), which passes
 * unsuccessful answers on before the caller sees them. The named clients are static objects built
 * on first use that hold a function for the address, evaluated anew for each request.
 */
#include "http/http_client.h"

#include "http/dio_provider.h"
#include "http/http_exception_handler.h"
#include "http/internal/http_servers.h"
#include <core/config/config.h>
#include <core/logger/log.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {
// "" with no login state: the request is then refused before it is sent.
QString controlServerUrl(const LoginState *login)
{
    return login ? login->controlServerUrl().value_or(QString()) : QString();
}

// Pooled clients by fixed address; grows for the life of the process.
QHash<QString, HttpClient *> &pool()
{
    // Holds pointers, so the references createIfAbsent() hands out stay valid when the hash grows
    // and moves its entries.
    static QHash<QString, HttpClient *> clients;
    return clients;
}
}  // namespace

HttpClient::HttpClient(QString baseUrl, std::shared_ptr<HttpPipeline> dio)
    : HttpClient([baseUrl](const LoginState *) { return baseUrl; }, std::move(dio))
{
}

HttpClient::HttpClient(BaseUrl baseUrl, std::shared_ptr<HttpPipeline> dio)
    : m_baseUrl(std::move(baseUrl)), m_dio(dio ? std::move(dio) : DioProvider::instance().dio())
{
}

HttpClient HttpClient::forLogin(LoginState *state) const
{
    // Works on a copy, so a static client such as control() stays unbound for its other users; the
    // pipeline is shared, not duplicated. m_bound is kept apart from the pointer because a null
    // pointer alone could not tell a login that has ended from one never given.
    HttpClient bound = *this;
    bound.m_bound = true;
    bound.m_login = state;
    return bound;
}

LoginState *HttpClient::login() const
{
    return m_login.data();
}

RequestOptions HttpClient::madeNow() const
{
    RequestOptions options;
    // The state is read once, so the login the request is made for and the server address belong
    // together.
    LoginState *login = this->login();
    // Made for no login, a request carries no token; made for one that has gone, it is refused.
    if (m_bound)
        options.madeFor(login);
    options.baseUrl = m_baseUrl(login);
    return options;
}

HttpClient &HttpClient::lbs()
{
    static HttpClient client(
        [](const LoginState *) {
            return Config::isProduction() ? HttpServers::lbsProduction() : HttpServers::lbsTest();
        },
        nullptr);
    return client;
}

HttpClient &HttpClient::control()
{
    static HttpClient client(controlServerUrl, nullptr);
    return client;
}

HttpClient &HttpClient::transfer()
{
    static HttpClient client(
        [](const LoginState *login) { return login ? login->transferServerUrl().value_or(QString()) : QString(); },
        nullptr);
    return client;
}

HttpClient &HttpClient::oauth()
{
    static HttpClient client(
        [](const LoginState *login) {
            // The flag is read at each request. Outside production the login state plays no part
            // in the address, so a null one does not matter there.
            return Config::isProduction() ? controlServerUrl(login) : HttpServers::regionalWeb();
        },
        nullptr);
    return client;
}

HttpClient &HttpClient::ai()
{
    static HttpClient client(controlServerUrl, DioProvider::instance().obtainDio());
    return client;
}

HttpClient &HttpClient::aiTransfer()
{
    static HttpClient client([](const LoginState *) { return HttpServers::aiUpload(); },
                             DioProvider::instance().obtainDio(true));
    return client;
}

HttpClient &HttpClient::download()
{
    static HttpClient client(controlServerUrl, DioProvider::params());
    return client;
}

HttpClient &HttpClient::createIfAbsent(const std::optional<QString> &baseUrl)
{
    // The default is resolved before the lookup, so a call without an address and one naming that
    // same address share a client.
    const QString address = baseUrl ? *baseUrl : HttpServers::regionalWeb();
    // The lookup inserts a null pointer for a new address. The reference must be filled before
    // anything else is inserted, as growth of the hash would leave it dangling.
    HttpClient *&slot = pool()[address];
    if (!slot)
        slot = new HttpClient(address);
    return *slot;
}

QString HttpClient::baseUrl() const
{
    return madeNow().baseUrl;
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QVariantMap parameters, CancelToken *cancelToken)
{
    return request(HttpMethod::get, std::move(path), std::nullopt, {}, std::move(parameters), cancelToken);
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, QVariant parameters, CancelToken *cancelToken,
                                           std::optional<int> receiveTimeoutMs)
{
    // The fourth argument is the body and the fifth the query; get() fills them the other way
    // round.
    return request(HttpMethod::post, std::move(path), receiveTimeoutMs, std::move(parameters), {}, cancelToken);
}

QCoro::Task<HttpResponse> HttpClient::postForm(QString path, std::optional<FormData> form, CancelToken *cancelToken)
{
    // Without a form the body stays an invalid QVariant; an empty form is still wrapped and passed
    // on.
    const QVariant data = form ? QVariant::fromValue(*form) : QVariant();
    return request(HttpMethod::post, std::move(path), std::nullopt, data, {}, cancelToken);
}

QCoro::Task<HttpResponse> HttpClient::postJson(QString path, QVariant body)
{
    return request(HttpMethod::post, std::move(path), std::nullopt, std::move(body), {}, nullptr);
}

QCoro::Task<HttpResponse> HttpClient::upload(FormBuilder builder, QString fileName, QString localPath, qint64 length,
                                             qint64 offset, QString path, CancelToken *cancelToken)
{
    // The part streams from the file while it is sent; only check here that the file holds the range.
    MultipartFile part;
    part.filename = fileName;
    part.sourcePath = localPath;
    part.sourceOffset = offset;
    part.sourceLength = length;
    QFile file(localPath);
    // Signs are tested before the file is opened. With offset 4 and length 10 a file of 12 bytes
    // fails, since 12 is below 14; one of exactly 14 bytes passes.
    if (offset < 0 || length < 0 || !file.open(QIODevice::ReadOnly) || file.size() < offset + length) {
        const HttpResponse failed = HttpResponse::failure(
            QStringLiteral("cannot read %1 bytes at %2 of the local file").arg(length).arg(offset));
        // No request exists yet, so these options are made only to tell the handler which server
        // and path the failure belongs to.
        RequestOptions options;
        options.baseUrl = baseUrl();
        options.path = path;
        handlerResponse(failed, options);
        co_return failed;
    }
    file.close();
    // A missing builder ends like one that returns no form: with -2, which unlike the unreadable
    // file is not passed to the handler.
    const std::optional<FormData> form = builder ? builder(part) : std::nullopt;
    if (!form || form->isEmpty())
        co_return HttpResponse(-2, QStringLiteral("参数错误"));
    co_return co_await postForm(std::move(path), form, cancelToken);
}

QCoro::Task<HttpResponse> HttpClient::uploadFileByBytes(QByteArray bytes, QString remoteFilePath, QString fileName,
                                                        QString path)
{
    FormData form;
    MultipartFile part;
    part.filename = fileName;
    part.content = std::move(bytes);
    // Keeps what stands before the last slash: "a/b/c.txt" gives "a/b", while "c.txt" and "/c.txt"
    // both give an empty directory.
    const int slash = remoteFilePath.lastIndexOf(QLatin1Char('/'));
    form.addFile(QStringLiteral("content"), part)
        .add(QStringLiteral("fileName"), fileName)
        .add(QStringLiteral("directory"), slash < 0 ? QString() : remoteFilePath.left(slash))
        .add(QStringLiteral("offset"), 0);
    return postForm(std::move(path), form);
}

QCoro::Task<HttpResponse> HttpClient::download(QString url, QString savePath, CancelToken *cancelToken,
                                               std::optional<int> receiveTimeoutMs, std::optional<qint64> expectedBytes)
{
    const std::shared_ptr<HttpPipeline> dio = m_dio;
    RequestOptions options = madeNow();
    options.method = HttpMethod::get;
    options.path = url;
    options.savePath = savePath;
    options.expectedBytes = expectedBytes.value_or(-1);
    options.responseType = ResponseType::stream;
    options.connectTimeoutMs = dio->options().connectTimeoutMs;
    options.sendTimeoutMs = dio->options().sendTimeoutMs;
    options.receiveTimeoutMs = receiveTimeoutMs ? receiveTimeoutMs : dio->options().receiveTimeoutMs;
    options.cancelToken = cancelToken;
    const HttpOutcome outcome = co_await dio->fetch(options);
    HttpResponse result;
    if (const auto *answer = std::get_if<RawResponse>(&outcome)) {
        // The body is meant for savePath, so on these two codes the status alone decides and no
        // envelope is read.
        if (answer->statusCode == 200 || answer->statusCode == 206)
            result = HttpResponse::success();
        else
            result = answer->envelope.value_or(HttpResponse::failure());
    } else {
        const HttpError &error = std::get<HttpError>(outcome);
        if (error.response && error.response->envelope)
            result = *error.response->envelope;
        else
            result = HttpResponse::failure(error.message);
        // Never a device the caller named as the target.
        if (QFileInfo(savePath).isFile())
            QFile::remove(savePath);
    }
    handlerResponse(result, options);
    co_return result;
}

QCoro::Task<HttpResponse> HttpClient::request(HttpMethod method, QString path, std::optional<int> receiveTimeoutMs,
                                              QVariant data, QVariantMap parameters, QPointer<CancelToken> cancelToken)
{
    // Everything this client holds is read before the first suspension: a caller's own client may
    // be gone by the time the answer arrives.
    const std::shared_ptr<HttpPipeline> dio = m_dio;
    RequestOptions options = madeNow();
    options.method = method;
    // Needs the address madeNow() has just fixed, so it must follow that call.
    options.path = pathAfterBase(options.baseUrl, path);
    options.queryParameters = std::move(parameters);
    options.data = std::move(data);
    options.cancelToken = cancelToken;
    options.receiveTimeoutMs = receiveTimeoutMs.value_or(10000);
    options.responseType = ResponseType::json;

    const HttpOutcome outcome = co_await dio->fetch(options);
    HttpResponse result;
    if (const auto *answer = std::get_if<RawResponse>(&outcome)) {
        result = answer->envelope.value_or(HttpResponse::failure());
    } else {
        const HttpError &error = std::get<HttpError>(outcome);
        // The order matters: a server answer outranks the transport error, and a cancel is told
        // apart from the rest so that it ends as -4 with its reason, or with a default text when
        // the reason is empty.
        if (error.response && error.response->envelope) {
            result = *error.response->envelope;
        } else if (error.kind == HttpError::Kind::cancel) {
            Log::shared().info(QStringLiteral("fileFind"), QStringLiteral("cancel.reason: ") + error.cancelReason);
            result = HttpResponse(-4, error.cancelReason.isEmpty() ? QStringLiteral("请求取消") : error.cancelReason);
        } else {
            result = HttpResponse::failure(error.message);
        }
    }
    // Static and given only locals, so it can run even when the client was destroyed during the
    // wait.
    handlerResponse(result, options);
    co_return result;
}

void HttpClient::handlerResponse(const HttpResponse &response, const RequestOptions &options)
{
    if (!response.isSuccess())
        HttpExceptionHandler::handler(response, options);
}
