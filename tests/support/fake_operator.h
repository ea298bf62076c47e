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
 *    any request whose "X-NAS-SDKTOKEN" is not the current access token is answered 1010; with it
 *    off, the token and the NAS's own routes (protocol relay, volume) still refuse (1010) a request
 *    whose token was never issued, as the real server does;
 *  - transfer server (the one the suites and the demo both run): over a folder standing in for the
 *    NAS disk (its own temporary one, or setNasFolder()), "/nasforward/file/download",
 *    "/nasforward/getRangeFile", "/nasforward/file/shard/download" and the download engine's
 *    "/nasforward/file/shard/put" serve a file's bytes (those a "Range" field names, or with
 *    "offset" and "length" in the query just those); "/nasforward/file/upload" writes a piece at its
 *    offset (kUploadPath); "/nasforward/getThumbnail" serves the thumbnail put with putThumbnail()
 *    or made by the thumbnail maker (else 404). Each takes the file-operation token the control
 *    server handed out for that very path (after resolving it, see resolveNasPath) and refuses
 *    any other: 1010 for reads, 1009 for uploads.
 *
 * Tokens (access, refresh, file-operation) are 128 random bits each, bound to the account they
 * were issued to; none can be guessed or computed from a path.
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

    // A token nobody can guess, for a sign-in to hand out.
    static QString newToken(const QString &prefix);
    // The account an access token was issued to (by setTokens, as a sign-in does, or a refresh):
    // the account current then; none for a token never issued.
    std::optional<QString> accountOfToken(const QString &accessToken) const;
    // What a file-operation token was handed out for: the resolved path and the account.
    struct FileGrant
    {
        QString path;
        QString account;
    };
    std::optional<FileGrant> fileGrant(const QString &fileToken) const;
    // Hands the current account a file-operation token for the path, as the control server does
    // when asked; empty for a path that does not resolve.
    QString grantFileToken(const QString &path);
    // The file-operation tokens handed out for the path (resolved), oldest first; the last one.
    QStringList fileTokensFor(const QString &path) const;
    QString handedFileToken(const QString &path) const;
    // Sees every request to the control and transfer servers after the scripts and the token check,
    // before the override hook; an answer returned here is sent instead. For peers that police who
    // may do what (shared-space rights); none removes it.
    using RightsGuard = std::function<std::optional<FakeResponse>(Role role, const RecordedRequest &request)>;
    void setRightsGuard(RightsGuard guard);
    // The folder the transfer server reads and writes (the NAS disk); by default a temporary one of
    // its own.
    void setNasFolder(const QString &folder);
    QString nasFolder() const;
    // The local folder where an account has its own space, which the transfer server reads and
    // writes for it outside the shared space (see localSpacePath); none, or no hook, is the NAS
    // folder itself. Called unlocked, on the server's threads.
    using SpaceOf = std::function<std::optional<QString>(const QString &account)>;
    void setSpaceOf(SpaceOf spaceOf);
    // Writes the file into the NAS folder.
    void putFile(const QString &nasPath, const QByteArray &content);
    // What the thumbnail service answers for the file (any size type).
    void putThumbnail(const QString &nasPath, const QByteArray &content);
    // Makes the thumbnail of a file no putThumbnail() gave, from its local file (after the token
    // check); none answers 404.
    using ThumbnailMaker = std::function<FakeResponse(const QString &localFile)>;
    void setThumbnailMaker(ThumbnailMaker maker);

    static inline const QString kUploadPath = QStringLiteral("/nasforward/file/upload");
    // The transfer server's answer to an upload when the NAS is full.
    static FakeResponse deviceFull();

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
