/*
 * Sends the cloud disk's listing and copy requests as coroutines. Both await the token step before
 * a client is built and end early with the refused answer when it yields false. A listing goes
 * through the control client and is decoded only on success; a copy job goes through the transfer
 * client, and its answer is passed on as it came.
 */
#include "clone_data/internal/http/clone_http_manager.h"

#include <account/auth_manager.h>
#include <http/http_client.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// QJsonDocument takes only an array or an object at its top, hence the detour: ab is written as
// ["ab"], and cutting one character from each end leaves "ab", quoted and escaped.
QByteArray jsonText(const QJsonValue &value)
{
    // A one-element array gives any value its JSON text.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace

HttpResponse CloneHttpManager::refused()
{
    return HttpResponse(-1, QStringLiteral("请求失败"));
}

QCoro::Task<bool> CloneHttpManager::ensureAuthToken(QPointer<LoginState> login)
{
    co_return co_await AuthManager::sendTokenCode(login);
}

QCoro::Task<CloneHttpManager::Listing> CloneHttpManager::listFolder(QPointer<LoginState> login,
                                                                    std::optional<QString> folderId)
{
    if (!co_await ensureAuthToken(login))
        co_return Listing{refused(), std::nullopt, true};
    // A default QJsonValue is null, so the root is asked for with null and not with an empty id.
    const QJsonValue id = folderId ? QJsonValue(*folderId) : QJsonValue();
    const QByteArray body = writeJsonObject({{QStringLiteral("folderId"), id}});
    Listing out;
    HttpClient client = HttpClient::control().forLogin(login.data());
    out.response = co_await client.post(QString::fromLatin1(kListPath), body);
    // A failed request and unreadable data both leave folders unset; only the response tells them
    // apart.
    if (out.response.isSuccess())
        out.folders = MvDiskDirectory::parseList(out.response.data.variant());
    co_return out;
}

QCoro::Task<HttpResponse> CloneHttpManager::transferFiles(QPointer<LoginState> login, QString uploadToken,
                                                          QList<FileTransferRequest> requests)
{
    if (!co_await ensureAuthToken(login))
        co_return refused();
    // Written by hand: each file's members keep their order.
    QByteArray files = "[";
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (i > 0)
            files += ',';
        files += writeJsonObject(requests.at(i).toJson());
    }
    files += ']';
    const QByteArray body = "{\"uploadToken\":" + jsonText(uploadToken) + ",\"fileList\":" + files + '}';
    HttpClient client = HttpClient::transfer().forLogin(login.data());
    co_return co_await client.post(QString::fromLatin1(kTransferPath), body);
}
