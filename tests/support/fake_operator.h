#pragma once

#include "tests/support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

/**
 * The operator's services on loopback, one FakeHttpServer per role, each on its own port, speaking
 * the envelope {"code", "msg", "data"}:
 *  - location service: the production token refresh "/nas/lbs/smarthome/oauth/token";
 *  - OAuth / regional web server: the test token refresh "/nas/smarthome/oauth/token";
 *  - control server: the file-operation token "/nas/user/upload/userInfo"; with the token check on,
 *    any request whose "X-NAS-SDKTOKEN" is not the current access token is answered 1010;
 *  - transfer server: "/nasforward/file/download", "/nasforward/getRangeFile" and
 *    "/nasforward/file/shard/download" and the download engine's "/nasforward/file/shard/put" serve
 *    the bytes of files put with putFile(); the shard reads take "offset" and "length" in their
 *    query and answer just those bytes;
 *    "/nasforward/getThumbnail" serves the thumbnail put with putThumbnail() (else 404).
 *
 * Faults: scripted answers per role and path (codes, delays, hangs, dropped connections, non-JSON
 * bodies) are served first, in order; then the override hook; then the routes. A role's server can
 * go away mid-request and come back on its port (server(role).stop() and restart()). Extensions add
 * routes of their own (for example a protocol relay on the control server) through install().
 * Thread-safe: handlers run on the servers' threads.
 */
class FakeOperator
{
public:
    enum class Role { Lbs, OAuth, Control, Transfer };

    FakeOperator();
    ~FakeOperator();
    FakeOperator(const FakeOperator &) = delete;
    FakeOperator &operator=(const FakeOperator &) = delete;

    FakeHttpServer &server(Role role);
    FakeHttpServer &lbs() { return server(Role::Lbs); }
    FakeHttpServer &oauth() { return server(Role::OAuth); }
    FakeHttpServer &control() { return server(Role::Control); }
    FakeHttpServer &transfer() { return server(Role::Transfer); }
    // "http://127.0.0.1:port/"
    QString baseUrl(Role role) const;
    // Stops every role's server (see FakeHttpServer::stop): no handler runs after it, so a fixture
    // calls it before anything the handlers read goes. The destructor does it first.
    void stop();

    // The signed-in account the services answer for.
    QString mobile() const;
    QString areaNo() const;
    void setAccount(const QString &mobile, const QString &areaNo);
    QString accessToken() const;
    QString refreshToken() const;
    void setTokens(const QString &accessToken, const QString &refreshToken);
    // The sign-in answer for the current tokens, as the location service and OAuth give it.
    QByteArray authInfoJson() const;

    void setTokenCheck(bool on);
    // Refresh answers wait this long first.
    void setRefreshDelay(int ms);
    int refreshCount() const;

    // The token the control server hands out for a path; "" for an empty path (answered 500).
    static QString fileOperationTokenFor(const QString &path);
    // The account an access token was issued to (by setTokens, as a sign-in does, or a refresh):
    // the account current then; none for a token never issued.
    std::optional<QString> accountOfToken(const QString &accessToken) const;
    // The accounts the control server handed this file-operation token to.
    QStringList fileTokenHolders(const QString &fileToken) const;
    // Sees every request to the control and transfer servers after the scripts and the token check,
    // before the override hook; an answer returned here is sent instead. For peers that police who
    // may do what (shared-space rights); none removes it.
    using RightsGuard = std::function<std::optional<FakeResponse>(Role role, const RecordedRequest &request)>;
    void setRightsGuard(RightsGuard guard);
    void putFile(const QString &nasPath, const QByteArray &content);
    // What the thumbnail service answers for the file (any size type).
    void putThumbnail(const QString &nasPath, const QByteArray &content);

    // The next answers to the path on that role, in order.
    void script(Role role, const QString &path, QList<FakeResponse> answers);
    void scriptEnvelope(Role role, const QString &path, int code, const QByteArray &dataJson = "null",
                        const QString &msg = {}, int times = 1);
    // Inspects every request of the role after the scripts; an answer returned here wins.
    void setOverride(Role role, std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook);

    // Answers token requests that carry "authCode" (both OAuth paths); none falls back to 500.
    void setAuthCodeHandler(std::function<FakeResponse(const RecordedRequest &)> handler);
    // Every request to any role in arrival order, as "lbs POST /nas/lbs/info".
    QStringList requestOrder() const;
    void clearRequestOrder();

    using Extension = std::function<void(FakeOperator &)>;
    void install(const Extension &extension);

    // "NAS_LBS_URL=..." lines that point the module's settings at these servers.
    QStringList environment() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace testsupport
