/*
 * Sends one local file to the smart album through a chain of coroutines: announce the file, ask
 * for part addresses, PUT the bytes, query the piece state, commit. When the server reports that
 * it already holds the data, the chain jumps from the first stage to the commit. The PUT and what
 * follows it run detached, so their outcome does not come back as a return value; an optional
 * shared CommitWatch carries it instead. The login is held as a QPointer and checked again in
 * later stages, because it can vanish during a wait.
 */
#include "upload/ai/upload_ai_transport_http.h"

#include "upload/internal/ai/ai_http_header_interceptor.h"

#include <account/auth_manager.h>
#include <core/logger/log.h>
#include <core/utils/string_util.h>
#include <core/utils/toast_notice.h>
#include <http/dio_provider.h>
#include <http/http_client.h>
#include <http/http_pipeline.h>
#include <http/interceptor/http_logger_interceptor.h>
#include <http/interceptor/http_response_interceptor.h>
#include <transfer_base/db/ordered_json.h>

#include <QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>

namespace {

const QString kUploadAiTransportHttpTag = QStringLiteral("upload");

// A missing value is sent as an explicit JSON null, so the key stays in the body instead of being
// dropped.
QJsonValue textOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

bool isNullData(const QVariant &data)
{
    return !data.isValid() || data.isNull();
}

// The part-address answer's list: a JSON array, as decoded or as text.
std::optional<QVariantList> dataList(const QVariant &data)
{
    if (data.typeId() == QMetaType::QVariantList)
        return data.toList();
    // Text that does not parse, or that holds an object, ends in nullopt. That differs from an
    // empty array, which is a valid list with no parts.
    if (data.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
        if (doc.isArray())
            return doc.array().toVariantList();
    }
    return std::nullopt;
}

// The data as an object for a decoder: a map, a JSON object text, or whatever it is (the
// decoder then names the error).
QVariant dataObject(const HttpResponse &response)
{
    if (const auto map = response.dataMap())
        return *map;
    return response.data;
}

}  // namespace

// Told once: true after the last part's commit, false at the first stage that fails, and false
// when the last stage holding it lets go without a word.
struct UploadAiTransportHttp::CommitWatch
{
    QPromise<bool> promise;
    // Commits still to come. The default of 1 fits the path where the file already exists, which
    // commits once and never sets a part count.
    int parts = 1;
    bool told = false;

    CommitWatch() { promise.start(); }
    ~CommitWatch() { tell(false); }
    // The first report wins and later ones are ignored, since a promise can finish only once. If
    // one part fails and another commits afterwards, the answer stays false.
    void tell(bool committed)
    {
        if (told)
            return;
        told = true;
        promise.addResult(committed);
        promise.finish();
    }
    void partCommitted()
    {
        // Counts down to the last commit: with 3 parts, the calls leave 2, 1 and 0, and only the
        // third one reports true.
        if (--parts <= 0)
            tell(true);
    }
};

namespace {
// Lets the stages report a failure without caring whether anyone is watching; the watch is null
// when the upload came through initUploadAiAlbum.
void fail(const UploadAiTransportHttp::Watch &watch)
{
    if (watch)
        watch->tell(false);
}
}  // namespace

// Describes a single part numbered 1, followed by the Base64 form of the MD5 text. If the encoding
// yields nothing, the result is just "1-".
QString UploadAiTransportHttp::partInfo(const QString &fileMd5)
{
    return QStringLiteral("1-") + StringUtil::encodeBase64(fileMd5).value_or(QString());
}

QCoro::Task<> UploadAiTransportHttp::getAiUploadToken(QPointer<LoginState> login)
{
    co_await AuthManager::getAiUploadToken(login);
}

// Passes no watch, so the caller learns how the announcement and the address request went, but not
// whether the detached parts were committed.
QCoro::Task<UploadAiResult> UploadAiTransportHttp::initUploadAiAlbum(QString fileName, QString localPath)
{
    const UploadAiResult result = co_await initUpload(std::move(fileName), std::move(localPath), nullptr);
    co_return result;
}

// Waits twice: first for the stages that return a result, then for the watch, which hears from the
// detached ones. The uploader is a local of this coroutine, so it stays alive across both waits.
QCoro::Task<bool> UploadAiTransportHttp::uploadUntilCommitted(QPointer<LoginState> login, QString fileName,
                                                              QString localPath)
{
    UploadAiTransportHttp upload(login.data());
    auto watch = std::make_shared<CommitWatch>();
    // Taken before the local pointer to the watch is released below, as the promise can only be
    // reached through it.
    const QFuture<bool> committed = watch->promise.future();
    // Only the stages hold the watch from here, so it reports once the last of them is done.
    QCoro::Task<UploadAiResult> started = upload.initUpload(std::move(fileName), std::move(localPath), watch);
    watch.reset();
    const UploadAiResult result = co_await started;
    // A result without info, or with an error, means the chain stopped before any part was
    // started, so there is no commit to wait for.
    if (!result.info || result.error)
        co_return false;
    const bool ok = co_await committed;
    co_return ok;
}

// The result has three forms: info when the announcement was accepted, an error text when the file
// or an answer cannot be read, and neither when authorisation is missing or the server gave no
// usable reply.
QCoro::Task<UploadAiResult> UploadAiTransportHttp::initUpload(QString fileName, QString localPath, Watch watch)
{
    const QPointer<LoginState> login = m_login;
    // A missing login and an empty smart album token are treated alike: the user is told to
    // authorise first, and no request is made.
    if (!login || login->aiAccessToken().value_or(QString()).isEmpty()) {
        ToastNotice::show(QStringLiteral("请先前往首页，点击智能相册完成授权，再使用该功能"));
        co_return UploadAiResult{};
    }
    const QFileInfo file(localPath);
    if (!file.isFile() || !file.isReadable())
        co_return UploadAiResult{std::nullopt, QStringLiteral("the local file cannot be read")};
    const qint64 length = file.size();
    const QString md5 = co_await StringUtil::getFileMD5(localPath);
    // The file goes up as one slice, so the hash of the slice is the hash of the whole file and
    // md5 fills both fields.
    const QString body = orderedJson({{QStringLiteral("fileName"), fileName},
                                      {QStringLiteral("fileMd5"), md5},
                                      {QStringLiteral("fileSize"), QJsonValue(length)},
                                      {QStringLiteral("sliceMd5"), md5},
                                      {QStringLiteral("sliceSize"), QJsonValue(kSliceSize)}});
    const QString path = QStringLiteral("nas/ai/album/initMultiUpload");
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse response = co_await client.postJson(path, body);
    if (!response.isSuccess() || isNullData(response.data))
        co_return UploadAiResult{};
    const AiDecoded<InitAiUploadInfo> init = decodeInitAiUploadInfo(dataObject(response));
    if (!init.ok())
        co_return UploadAiResult{std::nullopt, init.error};
    const InitAiUploadInfo info = *init.value;
    // Only the text "1" takes the short way to the commit; any other value leads to a normal
    // upload.
    if (info.fileDataExists == QStringLiteral("1")) {
        qDebug().noquote() << "----------------------文件已经存在  秒传";
        const QString uploadFileId = info.uploadFileId.value_or(QString());
        const QString requestId = info.requestId.value_or(QString());
        // The commit returns nothing, so the info below is handed back whether or not it
        // succeeded. Only the watch tells the two apart.
        co_await commitMultiUploadFile(login, uploadFileId, requestId, watch);
    } else {
        // An error text comes back only for an answer that cannot be decoded. A refused request
        // shows its message as a toast and counts here as no error.
        const std::optional<QString> error = co_await getMultiUploadUrls(info, length, md5, localPath, watch);
        if (error)
            co_return UploadAiResult{std::nullopt, error};
    }
    co_return UploadAiResult{info, std::nullopt};
}

// Asks for the addresses, decodes them and starts one detached send for each. It returns once the
// sends have been started, not when they are done.
QCoro::Task<std::optional<QString>> UploadAiTransportHttp::getMultiUploadUrls(InitAiUploadInfo info, qint64 fileSize,
                                                                              QString fileMd5, QString localPath,
                                                                              Watch watch)
{
    const QPointer<LoginState> login = m_login;
    // One part, the whole file, whatever its size.
    const QString body = orderedJson({{QStringLiteral("uploadFileId"), textOrNull(info.uploadFileId)},
                                      {QStringLiteral("fileSize"), QJsonValue(fileSize)},
                                      {QStringLiteral("sliceSize"), QJsonValue(kSliceSize)},
                                      {QStringLiteral("requestId"), textOrNull(info.requestId)},
                                      {QStringLiteral("partInfo"), partInfo(fileMd5)}});
    const QString path = QStringLiteral("nas/ai/album/getMultiUploadUrls");
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse response = co_await client.postJson(path, body);
    if (!response.isSuccess()) {
        ToastNotice::show(response.message);
        co_return std::nullopt;
    }
    const std::optional<QVariantList> list = dataList(response.data);
    if (!list)
        co_return QStringLiteral("the part addresses are not a JSON array");
    // The whole list is decoded before anything is sent, so a bad third entry stops the upload
    // with no part started.
    QList<UploadAiHttpInfo> parts;
    for (const QVariant &element : *list) {
        const AiDecoded<UploadAiHttpInfo> part = UploadAiHttpInfo::fromJson(element);
        if (!part.ok())
            co_return part.error;
        parts << *part.value;
    }
    // Must be set before the first part starts, because each commit counts this number down. Left
    // at 1, the first of several commits would already report success.
    if (watch)
        watch->parts = int(parts.size());
    for (const UploadAiHttpInfo &part : parts) {
        // Started, not awaited: its outcome only reaches the logs and the watch.
        if (const auto error = uploadFileToAiAlbum(login, part, localPath, watch)) {
            Log::shared().warning(kUploadAiTransportHttpTag, QStringLiteral("smart album part not sent: ") + *error);
            // The watch reports false at once, but the loop goes on and the remaining parts are
            // still started.
            fail(watch);
        }
    }
    co_return std::nullopt;
}

// Returns a text only for what can be known before sending: no address, or a file that does not
// open. Failures after that go to the watch.
std::optional<QString> UploadAiTransportHttp::uploadFileToAiAlbum(QPointer<LoginState> login, UploadAiHttpInfo info,
                                                                  QString localPath, Watch watch)
{
    if (!info.httpURL)
        return QStringLiteral("the part has no address");
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the local file cannot be read");
    // The whole content is read into memory and moved into the task, so the send does not need
    // this QFile, which closes on return.
    QByteArray bytes = file.readAll();
    unownedStart(putPart(std::move(login), std::move(info), std::move(bytes), std::move(watch)));
    return std::nullopt;
}

QCoro::Task<> UploadAiTransportHttp::putPart(QPointer<LoginState> login, UploadAiHttpInfo info, QByteArray bytes,
                                             Watch watch)
{
    // Its own client: the signed headers, the logger and the decoding stage, none of the control
    // server's header, token or error stages.
    BaseOptions base = DioProvider::instance().baseOptions;
    // The part address is used as the complete request path, so the control server's base must not
    // be put in front. base is a copy, and the shared options keep their values.
    base.baseUrl.clear();
    base.receiveTimeoutMs = 20000;
    const QList<std::shared_ptr<HttpInterceptor>> stages{std::make_shared<AiHttpHeaderInterceptor>(info),
                                                         std::make_shared<HttpLoggerInterceptor>(true, true),
                                                         std::make_shared<HttpResponseInterceptor>()};
    const auto pipeline = std::make_shared<HttpPipeline>(base, stages);
    RequestOptions request;
    request.method = HttpMethod::put;
    request.path = *info.httpURL;
    // The type that came with the part address has priority; the default is used only when none
    // was given.
    request.contentType = info.contentType ? info.contentType->toUtf8() : base.contentType;
    request.setHeader("Content-Length", QByteArray::number(bytes.size()));
    request.data = bytes;
    // The limits are copied over from the adjusted base, which is how the 20000 ms receive limit
    // set above reaches this request.
    request.connectTimeoutMs = base.connectTimeoutMs;
    request.sendTimeoutMs = base.sendTimeoutMs;
    request.receiveTimeoutMs = base.receiveTimeoutMs;
    request.responseType = ResponseType::json;
    const HttpOutcome outcome = co_await pipeline->fetch(request);
    const auto *answer = std::get_if<RawResponse>(&outcome);
    // Only status 200 leads on to the next stage. An outcome that holds no response, or another
    // status such as 204, counts as a failure.
    if (!answer || answer->statusCode != 200) {
        fail(watch);
        co_return;
    }
    // The part's uploadId goes on as the uploadFileId of the next two requests. A missing id is
    // sent as an empty string, not as null.
    const QString uploadId = info.uploadId.value_or(QString());
    const QString requestId = info.requestId.value_or(QString());
    co_await queryPieceState(std::move(login), uploadId, requestId, std::move(watch));
}

// Stands between the PUT and the commit: the commit is sent only if this request succeeds and its
// answer can be decoded. The decoded fields themselves are not looked at.
QCoro::Task<> UploadAiTransportHttp::queryPieceState(QPointer<LoginState> login, QString uploadFileId,
                                                     QString requestId, Watch watch)
{
    // The login may have ended while the bytes were being sent. The upload then stops here without
    // a commit, and a watcher is told false.
    if (!login) {
        fail(watch);
        co_return;
    }
    const QString body = orderedJson({{QStringLiteral("uploadFileId"), uploadFileId},
                                      {QStringLiteral("requestId"), requestId}});
    const QString path = QStringLiteral("nas/ai/album/getUploadedPartsInfo");
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse response = co_await client.postJson(path, body);
    if (!response.isSuccess()) {
        fail(watch);
        co_return;
    }
    const AiDecoded<PieceUploadState> state = PieceUploadState::fromJson(dataObject(response));
    if (!state.ok()) {
        fail(watch);
        co_return;
    }
    co_await commitMultiUploadFile(std::move(login), uploadFileId, requestId, std::move(watch));
}

// Last stage of both paths: reached after the state query for a part just sent, or straight from
// initUpload when the data already exists.
QCoro::Task<> UploadAiTransportHttp::commitMultiUploadFile(QPointer<LoginState> login, QString uploadFileId,
                                                           QString requestId, Watch watch)
{
    if (!login) {
        fail(watch);
        co_return;
    }
    const QString body = orderedJson({{QStringLiteral("uploadFileId"), uploadFileId},
                                      {QStringLiteral("requestId"), requestId}});
    const QString path = QStringLiteral("nas/ai/album/commitMultiUploadFile");
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse response = co_await client.postJson(path, body);
    if (!response.isSuccess()) {
        fail(watch);
        co_return;
    }
    CommitMultiUploadFile::fromJson(dataObject(response));
    // Reports one commit, not the whole upload; the watch answers true only when the last expected
    // part gets here.
    if (watch)
        watch->partCommitted();
}
