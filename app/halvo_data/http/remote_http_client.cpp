/*
 * Sends the requests for cameras, day folders, recordings and copy tasks through the control
 * client, and asks the file client whether a copy exists on the NAS. The posting methods prepare a
 * JSON body where one is needed and pass it to one shared helper, which returns the answer as it
 * came, so judging success is left to the caller. The existence check differs: it folds its answer
 * into a small enum.
 */
#include "halvo_data/http/remote_http_client.h"

#include <http/cancel_token.h>
#include <http/http_client.h>
#include <login/local/session_slot.h>
#include <protocol/ext/ordered_json.h>
#include <protocol/http/file_http_client.h>

#include <QJsonValue>

namespace {

// An unset text becomes an explicit null, so its key still appears in the body.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The client and body are taken by value, so the coroutine owns them while it waits. The QPointer
// turns null if the token is destroyed before it is read.
QCoro::Task<HttpResponse> reviewPost(HttpClient client, const char *path, QByteArray body, QPointer<CancelToken> token)
{
    co_return co_await client.post(QString::fromLatin1(path), QVariant(body), token.data());
}

}  // namespace

RemoteHttpClient::RemoteHttpClient() : m_files(std::make_shared<FileHttpClient>()) {}

// Both clients are bound to the same login, so list requests and existence checks act for one
// user.
RemoteHttpClient::RemoteHttpClient(LoginState *login)
    : m_control(HttpClient::control().forLogin(login)), m_files(std::make_shared<FileHttpClient>(login))
{
}

RemoteHttpClient::~RemoteHttpClient() = default;

RemoteHttpClient &RemoteHttpClient::instance()
{
    // The result depends on whether a session is current, so ask again each time instead of
    // keeping the reference.
    if (RemoteHttpClient *session = SessionSlot<RemoteHttpClient>::current())
        return *session;
    static RemoteHttpClient signedOut;
    return signedOut;
}

QCoro::Task<HttpResponse> RemoteHttpClient::fetchDevices(CancelToken *cancelToken)
{
    co_return co_await reviewPost(m_control, kDevicesPath, QByteArray(), cancelToken);
}

QCoro::Task<HttpResponse> RemoteHttpClient::fetchDirectories(QString deviceCode, CancelToken *cancelToken)
{
    const QByteArray body = writeJsonObject({{QStringLiteral("deviceCode"), deviceCode}});
    co_return co_await reviewPost(m_control, kFoldersPath, body, cancelToken);
}

QCoro::Task<HttpResponse> RemoteHttpClient::fetchRemoteFilesByPage(QString deviceCode, int pageNo, QString path,
                                                                   CancelToken *cancelToken)
{
    // The page size is this class's constant, while fetchRemoteTransferTasks() lets its caller
    // choose.
    const QByteArray body = writeJsonObject({{QStringLiteral("path"), path},
                                             {QStringLiteral("deviceCode"), deviceCode},
                                             {QStringLiteral("orderBy"), 1},
                                             {QStringLiteral("pageNo"), pageNo},
                                             {QStringLiteral("pageSize"), kPageSize}});
    co_return co_await reviewPost(m_control, kFilesPath, body, cancelToken);
}

// Joins the body from separately written pieces. For device code "A", name "B" and no files it
// gives {"deviceCode":"A","deviceName":"B","jobList":[]}.
QByteArray RemoteHttpClient::transferTasksBody(const QString &deviceName, const QString &deviceCode,
                                               const QList<std::shared_ptr<RemoteFile>> &files)
{
    QByteArray jobs = "[";
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Dereferenced without a check, so the list must not hold null pointers.
        const RemoteFile &file = *files.at(i);
        if (i > 0)
            jobs += ',';
        jobs += writeJsonObject(
            {{QStringLiteral("fileDate"), optionalText(file.fileDate)},
             {QStringLiteral("fileId"), optionalText(file.id)},
             {QStringLiteral("fileName"), optionalText(file.name)},
             {QStringLiteral("fileIcon"), optionalText(file.iconUrl)},
             {QStringLiteral("fileSize"), file.size ? QJsonValue(*file.size) : QJsonValue(QJsonValue::Null)}});
    }
    jobs += ']';
    QByteArray head =
        writeJsonObject({{QStringLiteral("deviceCode"), deviceCode}, {QStringLiteral("deviceName"), deviceName}});
    // Drops the closing brace so that jobList can be added as a further member; the brace is put
    // back at the end. The comma that follows is valid because the head already has members.
    head.chop(1);
    return head + ",\"jobList\":" + jobs + '}';
}

QCoro::Task<HttpResponse> RemoteHttpClient::postRemoteTransferTasks(QString deviceName, QString deviceCode,
                                                                    QList<std::shared_ptr<RemoteFile>> files,
                                                                    CancelToken *cancelToken)
{
    const QByteArray body = transferTasksBody(deviceName, deviceCode, files);
    co_return co_await reviewPost(m_control, kAddTaskPath, body, cancelToken);
}

// The size varies by caller: a paged load passes a fixed one, the controller's poll the number of
// tasks it has loaded.
QCoro::Task<HttpResponse> RemoteHttpClient::fetchRemoteTransferTasks(int pageNum, int pageSize,
                                                                     CancelToken *cancelToken)
{
    const QByteArray body =
        writeJsonObject({{QStringLiteral("pageNum"), pageNum}, {QStringLiteral("pageSize"), pageSize}});
    co_return co_await reviewPost(m_control, kTasksPath, body, cancelToken);
}

QCoro::Task<RemoteHttpClient::Existence> RemoteHttpClient::isNasFileExist(std::optional<QString> fileName,
                                                                          std::optional<QString> folder,
                                                                          CancelToken *cancelToken)
{
    // Holds the file client through the await, even if this object is destroyed meanwhile.
    const std::shared_ptr<FileHttpClient> files = m_files;
    // Without a folder or a name there is nothing to look for, so the answer is missing and no
    // request is sent.
    if (!folder || folder->isEmpty() || !fileName || fileName->isEmpty())
        co_return Existence::missing;
    const FileExistResponse answer = co_await files->isFileExist(*folder, *fileName, cancelToken);
    const QString code = answer.errorCode.value_or(QString());
    // The code arrives as text. "0" says only that the question was answered; the data then
    // decides, and absent data counts as missing.
    if (code == QLatin1String("0"))
        co_return answer.data.value_or(false) ? Existence::exists : Existence::missing;
    if (code == QLatin1String("-5"))
        co_return Existence::timeout;
    if (code == QLatin1String("-6"))
        co_return Existence::offline;
    // Any other code ends here, including an absent one, which was read as empty text.
    co_return Existence::failed;
}
