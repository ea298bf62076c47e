/*
 * Runs four HTTP servers that play the operator's roles over one shared state. A request first
 * meets the override set in the constructor, which logs it and then tries scripted answers, token
 * checks, the rights guard and the test's hook; a route runs only when none of these answers. For
 * files, the control server hands out a token bound to one path and account, and the transfer
 * routes demand it before they touch the local folder standing in for the NAS. The state sits in
 * Private behind one non-recursive mutex, so callbacks supplied by tests are copied out and called
 * after it is released.
 */
#include "tests/support/fake_operator.h"

#include "tests/support/nas_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQueue>
#include <QTemporaryDir>

#include <array>

namespace testsupport {

struct FakeOperator::Private
{
    std::array<std::unique_ptr<FakeHttpServer>, 4> servers;

    mutable QMutex mutex;  // guards everything below
    QString mobile = QStringLiteral("13800000000");
    QString areaNo = QStringLiteral("110000");
    QString accessToken = newToken(QStringLiteral("at-"));
    QString refreshToken = newToken(QStringLiteral("rt-"));
    bool tokenCheck = false;
    int refreshDelayMs = 0;
    int refreshCount = 0;
    QHash<QString, QQueue<FakeResponse>> scripts;  // key: role index + path
    std::array<std::function<std::optional<FakeResponse>(const RecordedRequest &)>, 4> overrides;
    QTemporaryDir ownFolder;
    // Members are initialised in the order they are declared, so ownFolder has to stay above this
    // line. setNasFolder() only redirects the path, and the temporary folder is still removed with
    // this object.
    QString nasFolder = ownFolder.path();
    QHash<QString, QByteArray> thumbnails;  // by resolved path
    ThumbnailMaker thumbnailMaker;
    std::function<FakeResponse(const RecordedRequest &)> authCodeHandler;
    QStringList requestOrder;
    // Entries are only added, so a token replaced by a refresh still leads to the account it was
    // issued to.
    QHash<QString, QString> tokenOwners;   // access token -> mobile it was issued to
    QHash<QString, FileGrant> fileGrants;  // file-operation token -> path and account
    // The hash above has no order, so this list keeps the sequence. grant() adds to both together.
    QStringList grantOrder;                // the file-operation tokens as handed out
    RightsGuard rightsGuard;
    SpaceOf spaceOf;

    // The role number goes in front of the path, so the same path on two servers has two queues.
    // For the control server, index 2, the key looks like "2/nas/volume/info".
    static QString key(Role role, const QString &path) { return QString::number(int(role)) + path; }
    FakeResponse refresh(const RecordedRequest &request);
    FakeResponse fileOperationToken(const RecordedRequest &request);
    QString grant(const QString &resolvedPath, const QString &account);  // call with the mutex held
    // The grant of the request's "uploadToken" when it was handed out for exactly this path.
    std::optional<FileGrant> grantFor(const RecordedRequest &request, const QString &nasPath) const;
    // The local file of a NAS path for the account a grant was handed to.
    std::optional<QString> localFor(const FileGrant &grant, const QString &nasPath) const;
    FakeResponse file(const RecordedRequest &request);
    FakeResponse upload(const RecordedRequest &request);
    FakeResponse thumbnail(const RecordedRequest &request);
    QByteArray authInfoJson() const;  // call with the mutex held
    QString controlUrl() const { return servers[int(Role::Control)]->baseUrl().toString() + QLatin1Char('/'); }
};

namespace {
// The routes of the NAS itself on the control server: they answer only a token that was issued.
const QStringList kNasRoutes{QStringLiteral("/nas/user/upload/userInfo"), QStringLiteral("/nas/rd_center/data/get"),
                             QStringLiteral("/nas/rd_center/sdk/data/get"), QStringLiteral("/nas/volume/info")};

// The first part with the name wins. A missing field gives a null string, which the callers see as
// empty.
QString formField(const RecordedRequest &request, const QString &name)
{
    for (const auto &part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.content);
    }
    return {};
}
}  // namespace

// It does not lock by itself because refresh() calls it while holding the mutex, and a second lock
// on the same thread would hang.
QByteArray FakeOperator::Private::authInfoJson() const
{
    QJsonObject o{{QStringLiteral("access_token"), accessToken},
                  {QStringLiteral("refresh_token"), refreshToken},
                  {QStringLiteral("expire"), 7200},
                  {QStringLiteral("mobile"), mobile},
                  {QStringLiteral("areaNo"), areaNo},
                  {QStringLiteral("driveUrl"), controlUrl()}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Serves two kinds of sign-in on one route: a request with an "authCode" part goes to the test's
// handler, and any other has to present the current refresh token.
FakeResponse FakeOperator::Private::refresh(const RecordedRequest &request)
{
    bool byCode = false;
    for (const auto &part : request.parts) byCode = byCode || part.name == QLatin1String("authCode");
    if (byCode) {
        std::function<FakeResponse(const RecordedRequest &)> handler;
        {
            QMutexLocker lock(&mutex);
            // The handler is copied and called unlocked, so it can use setTokens() or other
            // locking methods of the operator.
            handler = authCodeHandler;
        }
        return handler ? handler(request) : FakeResponse::envelope(500, "null", QStringLiteral("no auth code service"));
    }
    int delay = 0;
    FakeResponse answer;
    {
        QMutexLocker lock(&mutex);
        // Counts refused refreshes too, but not the sign-ins by code, which have returned by now.
        ++refreshCount;
        delay = refreshDelayMs;
        if (formField(request, QStringLiteral("refreshToken")) != refreshToken) {
            answer = FakeResponse::envelope(500, "null", QStringLiteral("refresh token invalid"));
        } else {
            // Both tokens change together, so a refresh token works once: repeating the request
            // with the old one gets the 500 above. The new access token is given an owner at once,
            // as the NAS routes look it up there.
            accessToken = newToken(QStringLiteral("at-"));
            tokenOwners.insert(accessToken, mobile);
            refreshToken = newToken(QStringLiteral("rt-"));
            answer = FakeResponse::envelope(200, authInfoJson(), QStringLiteral("ok"));
        }
    }
    // The delay travels with the answer, so the mutex is not held meanwhile. The tokens have
    // already changed when the client is still waiting.
    answer.delayMs = delay;
    return answer;
}

QString FakeOperator::newToken(const QString &prefix)
{
    return unguessableToken(prefix);
}

// Asking again for the same path gives a further token, and the earlier ones stay valid.
QString FakeOperator::Private::grant(const QString &resolvedPath, const QString &account)
{
    const QString token = newToken(QStringLiteral("fot-"));
    fileGrants.insert(token, {resolvedPath, account});
    grantOrder << token;
    return token;
}

FakeResponse FakeOperator::Private::fileOperationToken(const RecordedRequest &request)
{
    const QString path = formField(request, QStringLiteral("pathFileName"));
    if (path.isEmpty())
        return FakeResponse::envelope(500, "null", QStringLiteral("pathFileName missing"));
    // The grant stores the resolved form of the path. grantFor() resolves the same way, so like is
    // compared with like.
    const std::optional<QString> resolved = resolveNasPath(path);
    if (!resolved)
        return FakeResponse::envelope(500, "null", QStringLiteral("pathFileName invalid"));
    QMutexLocker lock(&mutex);
    // Any token ever issued is accepted here, not just the current one. The grant belongs to the
    // account that token was issued to, even if the operator's account has changed since.
    const auto asker = tokenOwners.constFind(QString::fromUtf8(request.header("x-nas-sdktoken")));
    if (asker == tokenOwners.constEnd())
        return FakeResponse::envelope(1010, "null", QStringLiteral("token invalid"));
    // The envelope takes its data as JSON text, so the token gets its quotes by hand.
    return FakeResponse::envelope(200, '"' + grant(*resolved, *asker).toUtf8() + '"', QStringLiteral("ok"));
}

// A token opens only the path it was handed out for. It is not used up, so one token can serve a
// series of ranged reads or upload pieces.
std::optional<FakeOperator::FileGrant> FakeOperator::Private::grantFor(const RecordedRequest &request,
                                                                       const QString &nasPath) const
{
    const std::optional<QString> resolved = resolveNasPath(nasPath);
    QMutexLocker lock(&mutex);
    const auto it = fileGrants.constFind(request.queryValue(QStringLiteral("uploadToken")));
    if (!resolved || it == fileGrants.constEnd() || it->path != *resolved)
        return std::nullopt;
    return *it;
}

std::optional<QString> FakeOperator::Private::localFor(const FileGrant &grant, const QString &nasPath) const
{
    QString folder;
    SpaceOf space;
    {
        QMutexLocker lock(&mutex);
        folder = nasFolder;
        space = spaceOf;
    }
    // The callback is run outside the lock because it is the test's code and may call back into
    // the operator. Without a callback, or when it names no space, an empty space is passed on.
    return localSpacePath(folder, space ? space(grant.account).value_or(QString()) : QString(), nasPath);
}

FakeResponse FakeOperator::Private::file(const RecordedRequest &request)
{
    const QString nasPath = request.queryValue(QStringLiteral("filenamepath"));
    // The token is judged before the disk is looked at, so a bad token gets 1010 even for a file
    // that does not exist.
    const std::optional<FileGrant> granted = grantFor(request, nasPath);
    if (!granted)
        return FakeResponse::envelope(1010, "null", QStringLiteral("upload token invalid"));
    const std::optional<QString> local = localFor(*granted, nasPath);
    QFile content(local.value_or(QString()));
    if (!local || !QFileInfo(*local).isFile() || !content.open(QIODevice::ReadOnly))
        return FakeResponse::envelope(404, "null", QStringLiteral("no such file"));
    FakeResponse r;
    r.contentType = "application/octet-stream";
    const qint64 size = content.size();
    // A shard read names its bytes in the query rather than in a Range field.
    const QString offset = request.queryValue(QStringLiteral("offset"));
    const QString length = request.queryValue(QStringLiteral("length"));
    // This form needs both values. On a 120-byte file, offset 100 and length 50 return the last 20
    // bytes, as the read stops at the end. A start at or past the end gives 416, so an empty file
    // has no valid shard.
    if (!offset.isEmpty() && !length.isEmpty()) {
        bool fromOk = false;
        bool countOk = false;
        const qint64 from = offset.toLongLong(&fromOk);
        const qint64 count = length.toLongLong(&countOk);
        if (!fromOk || !countOk || from < 0 || count <= 0 || from >= size || !content.seek(from)) {
            r.status = 416;
            return r;
        }
        r.body = content.read(count);
        return r;
    }
    // A ranged read answers the bytes a "Range" field names, as players seek.
    const QByteArray range = request.header("range");
    if (range.startsWith("bytes=")) {
        // On a 1000-byte file "bytes=900-2000" is cut to 900-999 and returns 100 bytes, and
        // "bytes=900-" returns the same. Both ends are inclusive, which is why the read below adds
        // 1.
        const QList<QByteArray> bounds = range.mid(6).split('-');
        bool fromOk = false;
        const qint64 from = bounds.value(0).toLongLong(&fromOk);
        const qint64 last = size - 1;
        const qint64 to = bounds.value(1).isEmpty() ? last : std::min(bounds.value(1).toLongLong(), last);
        if (!fromOk || from < 0 || from > last || to < from || !content.seek(from)) {
            r.status = 416;
            r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
            return r;
        }
        r.status = 206;
        r.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                                               QByteArray::number(size)});
        r.body = content.read(to - from + 1);
        return r;
    }
    // The whole file is sent, and the field tells the client that it may ask for ranges next time.
    r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    r.body = content.readAll();
    return r;
}

// Stores one piece of a file. The token is checked first, then the form, and then the bytes are
// written at the given offset under the name that was sent.
FakeResponse FakeOperator::Private::upload(const RecordedRequest &request)
{
    const QString name = formField(request, QStringLiteral("fileName"));
    const QString directory = formField(request, QStringLiteral("directory"));
    bool offsetOk = false;
    const qint64 offset = formField(request, QStringLiteral("offset")).toLongLong(&offsetOk);
    // "photo.jpg.crash" loses six characters and becomes "photo.jpg". This name is used only to
    // look up the token; the data goes to the name with its suffix.
    QString finalName = name;
    if (finalName.endsWith(QLatin1String(".crash")))
        finalName.chop(6);
    // A piece upload holds the token of its final name; a one-shot upload that renames its
    // ".crash" file afterwards holds the token of the name it sends.
    const QString target = directory + QLatin1Char('/') + name;
    std::optional<FileGrant> granted = grantFor(request, directory + QLatin1Char('/') + finalName);
    if (!granted)
        granted = grantFor(request, target);
    if (!granted)
        return FakeResponse::envelope(1009, "null", QStringLiteral("upload token expired"));
    // Points into the request's own parts, so it is valid only during this call. If several parts
    // are called "content", the last one counts.
    const MultipartPart *content = nullptr;
    for (const MultipartPart &part : request.parts) {
        if (part.name == QLatin1String("content"))
            content = &part;
    }
    // The name is joined to the directory, so it has to be a single path component. A separator or
    // ".." would place the file in some other folder.
    const bool goodName = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
                          !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
    const std::optional<QString> local = goodName ? localFor(*granted, target) : std::nullopt;
    // An absent offset fails the number conversion, so even the first piece has to send "0".
    if (!content || !local || !offsetOk || offset < 0 || QFileInfo(*local).isDir())
        return FakeResponse::envelope(500, "null", QStringLiteral("bad request"));
    QDir().mkpath(QFileInfo(*local).absolutePath());
    QFile file(*local);
    // ReadWrite keeps what is already in the file, where WriteOnly would empty it and lose the
    // earlier pieces. With offset 10 and 5 bytes, only positions 10 to 14 change.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset) ||
        file.write(content->content) != content->content.size())
        return FakeResponse::envelope(500, "null", QStringLiteral("write failed"));
    return FakeResponse::envelope(200, R"({"result":"successful"})", QStringLiteral("ok"));
}

// Tries the sources in order: a picture set for the path, then the maker run on the local file,
// then 404.
FakeResponse FakeOperator::Private::thumbnail(const RecordedRequest &request)
{
    const QString nasPath = request.queryValue(QStringLiteral("filenamepath"));
    const std::optional<FileGrant> granted = grantFor(request, nasPath);
    if (!granted)
        return FakeResponse::envelope(1010, "null", QStringLiteral("upload token invalid"));
    FakeResponse none;
    none.status = 404;
    ThumbnailMaker maker;
    {
        QMutexLocker lock(&mutex);
        const auto it = thumbnails.constFind(resolveNasPath(nasPath).value_or(QString()));
        // A picture that was set wins and needs no file in the NAS folder.
        if (it != thumbnails.constEnd()) {
            FakeResponse r;
            r.body = *it;
            r.contentType = "image/jpeg";
            return r;
        }
        maker = thumbnailMaker;
    }
    const std::optional<QString> local = localFor(*granted, nasPath);
    // The maker was copied under the lock and runs here without it, since making a picture may
    // take time or call the operator. It is asked only for an existing regular file.
    return maker && local && QFileInfo(*local).isFile() ? maker(*local) : none;
}

FakeOperator::FakeOperator() : d(std::make_unique<Private>())
{
    // The first access token comes from a member initialiser and not through setTokens(), so its
    // owner has to be entered here.
    d->tokenOwners.insert(d->accessToken, d->mobile);
    // The servers have to exist before the overrides and routes below are attached to them.
    for (auto &s : d->servers) s = std::make_unique<FakeHttpServer>();
    for (int i = 0; i < 4; ++i) {
        const Role role = Role(i);
        d->servers[i]->setOverride([this, role](const RecordedRequest &request) -> std::optional<FakeResponse> {
            std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook;
            RightsGuard rights;
            {
                // Indexed by the number of the role, so the order has to follow the Role values.
                static const char *const names[] = {"lbs", "oauth", "control", "transfer"};
                QMutexLocker lock(&d->mutex);
                // Logged before anything can answer, so scripted and refused requests appear too,
                // as in "control POST /nas/user/upload/userInfo".
                d->requestOrder.append(
                    QStringLiteral("%1 %2 %3").arg(QLatin1String(names[int(role)]), request.method, request.path));
                auto it = d->scripts.find(Private::key(role, request.path));
                // A scripted answer comes before the token checks, so it reaches a caller without
                // a valid token as well. Each request takes one, and once the queue is empty
                // requests take the normal way again.
                if (it != d->scripts.end() && !it->isEmpty())
                    return it->dequeue();
                const QString token = QString::fromUtf8(request.header("x-nas-sdktoken"));
                // With the check on, the control server accepts only the current token. The
                // transfer server is not covered, as its routes ask for file tokens.
                if (role == Role::Control && d->tokenCheck && token != d->accessToken)
                    return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
                // The NAS's own routes refuse a token nobody issued whether or not the check is on.
                if (role == Role::Control && kNasRoutes.contains(request.path) && !d->tokenOwners.contains(token))
                    return FakeResponse::envelope(1010, "null", QStringLiteral("token invalid"));
                // Both callbacks are copied so that they run after the lock ends. A guard calling
                // accountOfToken() under the lock would hang.
                hook = d->overrides[int(role)];
                rights = d->rightsGuard;
            }
            // The guard comes before the hook, so a hook cannot answer a request that the guard
            // refuses.
            if (rights && (role == Role::Control || role == Role::Transfer)) {
                if (std::optional<FakeResponse> refusal = rights(role, request))
                    return refusal;
            }
            // An empty result passes the request on to its route.
            return hook ? hook(request) : std::nullopt;
        });
    }
    // One handler serves both token addresses, so a refresh through either server changes the same
    // pair of tokens and the same count.
    auto refresh = [this](const RecordedRequest &r) { return d->refresh(r); };
    lbs().route(QStringLiteral("POST"), QStringLiteral("/nas/lbs/smarthome/oauth/token"), refresh);
    oauth().route(QStringLiteral("POST"), QStringLiteral("/nas/smarthome/oauth/token"), refresh);
    control().route(QStringLiteral("POST"), QStringLiteral("/nas/user/upload/userInfo"),
                    [this](const RecordedRequest &r) { return d->fileOperationToken(r); });
    // Four addresses share one handler. It tells a shard, a ranged and a full read apart by the
    // query and the Range field, not by the path.
    for (const char *path : {"/nasforward/file/download", "/nasforward/getRangeFile", "/nasforward/file/shard/download",
                             "/nasforward/file/shard/put"})
        transfer().route(QStringLiteral("GET"), QString::fromLatin1(path),
                         [this](const RecordedRequest &r) { return d->file(r); });
    transfer().route(QStringLiteral("POST"), kUploadPath, [this](const RecordedRequest &r) { return d->upload(r); });
    transfer().route(QStringLiteral("GET"), QStringLiteral("/nasforward/getThumbnail"),
                     [this](const RecordedRequest &r) { return d->thumbnail(r); });
}

FakeOperator::~FakeOperator()
{
    // The servers are the first member of Private and so would be destroyed last, after the mutex
    // and the state that their handlers use. They are stopped here while all of it still exists.
    stop();
}

void FakeOperator::stop()
{
    for (auto &s : d->servers) s->stop();
}

FakeHttpServer &FakeOperator::server(Role role)
{
    return *d->servers[int(role)];
}

QString FakeOperator::baseUrl(Role role) const
{
    return d->servers[int(role)]->baseUrl().toString() + QLatin1Char('/');
}

QString FakeOperator::mobile() const
{
    QMutexLocker lock(&d->mutex);
    return d->mobile;
}

QString FakeOperator::areaNo() const
{
    QMutexLocker lock(&d->mutex);
    return d->areaNo;
}

// The tokens are left alone: the current access token still belongs to the former number until a
// refresh or setTokens() enters a new one.
void FakeOperator::setAccount(const QString &mobile, const QString &areaNo)
{
    QMutexLocker lock(&d->mutex);
    d->mobile = mobile;
    d->areaNo = areaNo;
}

// Also answers for tokens that have been replaced, and gives nothing for one that was not issued.
std::optional<QString> FakeOperator::accountOfToken(const QString &accessToken) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->tokenOwners.constFind(accessToken);
    return it == d->tokenOwners.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<FakeOperator::FileGrant> FakeOperator::fileGrant(const QString &fileToken) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->fileGrants.constFind(fileToken);
    return it == d->fileGrants.constEnd() ? std::nullopt : std::optional<FileGrant>(*it);
}

// Hands out a token without a request, for the operator's current account, so nothing appears in
// requestOrder(). A path that does not resolve gives a null string.
QString FakeOperator::grantFileToken(const QString &path)
{
    const std::optional<QString> resolved = resolveNasPath(path);
    QMutexLocker lock(&d->mutex);
    return resolved ? d->grant(*resolved, d->mobile) : QString();
}

// Lists the tokens oldest first, whichever account they went to. A path that does not resolve
// gives an empty list.
QStringList FakeOperator::fileTokensFor(const QString &path) const
{
    const std::optional<QString> resolved = resolveNasPath(path);
    QMutexLocker lock(&d->mutex);
    QStringList tokens;
    for (const QString &token : std::as_const(d->grantOrder)) {
        if (resolved && d->fileGrants.value(token).path == *resolved)
            tokens << token;
    }
    return tokens;
}

void FakeOperator::setRightsGuard(RightsGuard guard)
{
    QMutexLocker lock(&d->mutex);
    d->rightsGuard = std::move(guard);
}

QString FakeOperator::accessToken() const
{
    QMutexLocker lock(&d->mutex);
    return d->accessToken;
}

QString FakeOperator::refreshToken() const
{
    QMutexLocker lock(&d->mutex);
    return d->refreshToken;
}

// The former access token keeps its entry in tokenOwners, so the NAS routes still know it while
// the token check is off. The former refresh token stops working at once.
void FakeOperator::setTokens(const QString &accessToken, const QString &refreshToken)
{
    QMutexLocker lock(&d->mutex);
    d->accessToken = accessToken;
    d->refreshToken = refreshToken;
    d->tokenOwners.insert(accessToken, d->mobile);
}

QByteArray FakeOperator::authInfoJson() const
{
    QMutexLocker lock(&d->mutex);
    return d->authInfoJson();
}

// While this is off, a control request is checked for its token only on the routes in kNasRoutes,
// and there any issued token will do.
void FakeOperator::setTokenCheck(bool on)
{
    QMutexLocker lock(&d->mutex);
    d->tokenCheck = on;
}

void FakeOperator::setRefreshDelay(int ms)
{
    QMutexLocker lock(&d->mutex);
    d->refreshDelayMs = ms;
}

int FakeOperator::refreshCount() const
{
    QMutexLocker lock(&d->mutex);
    return d->refreshCount;
}

// The last entry is the newest grant. An empty string means that none was handed out for the path.
QString FakeOperator::handedFileToken(const QString &path) const
{
    const QStringList tokens = fileTokensFor(path);
    return tokens.isEmpty() ? QString() : tokens.last();
}

void FakeOperator::setNasFolder(const QString &folder)
{
    QMutexLocker lock(&d->mutex);
    // Made absolute now, so a later change of the working directory does not move the folder.
    d->nasFolder = QDir(folder).absolutePath();
}

void FakeOperator::setSpaceOf(SpaceOf spaceOf)
{
    QMutexLocker lock(&d->mutex);
    d->spaceOf = std::move(spaceOf);
}

QString FakeOperator::nasFolder() const
{
    QMutexLocker lock(&d->mutex);
    return d->nasFolder;
}

// Places the file under the NAS folder directly, without asking for an account's space. Existing
// content is replaced as a whole, unlike in upload(). A path that does not resolve is ignored
// without notice.
void FakeOperator::putFile(const QString &nasPath, const QByteArray &content)
{
    const std::optional<QString> local = localNasPath(nasFolder(), nasPath);
    if (!local)
        return;
    QDir().mkpath(QFileInfo(*local).absolutePath());
    QFile file(*local);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

void FakeOperator::putThumbnail(const QString &nasPath, const QByteArray &content)
{
    QMutexLocker lock(&d->mutex);
    // Stored under the resolved path because thumbnail() searches by that form.
    d->thumbnails.insert(resolveNasPath(nasPath).value_or(nasPath), content);
}

void FakeOperator::setThumbnailMaker(ThumbnailMaker maker)
{
    QMutexLocker lock(&d->mutex);
    d->thumbnailMaker = std::move(maker);
}

// The envelope itself reports 200 and the failure is only in its data, so a client that looks at
// the code alone would take the upload as done.
FakeResponse FakeOperator::deviceFull()
{
    return FakeResponse::envelope(200, R"({"result":"fail","message":"device_full"})", QStringLiteral("ok"));
}

void FakeOperator::script(Role role, const QString &path, QList<FakeResponse> answers)
{
    QMutexLocker lock(&d->mutex);
    // New answers join the end of the queue, so repeated calls add up. Each is used for a single
    // request.
    auto &queue = d->scripts[Private::key(role, path)];
    for (auto &a : answers) queue.enqueue(std::move(a));
}

void FakeOperator::scriptEnvelope(Role role, const QString &path, int code, const QByteArray &dataJson,
                                  const QString &msg, int times)
{
    QList<FakeResponse> answers;
    // With times at 0 or below the list is empty and nothing is queued. script() takes the lock,
    // so none is held here.
    for (int i = 0; i < times; ++i) answers.append(FakeResponse::envelope(code, dataJson, msg));
    script(role, path, answers);
}

void FakeOperator::setOverride(Role role, std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook)
{
    QMutexLocker lock(&d->mutex);
    // There is one hook per role, and setting another replaces it. An empty function removes it,
    // and requests then go straight to the routes.
    d->overrides[int(role)] = std::move(hook);
}

void FakeOperator::setAuthCodeHandler(std::function<FakeResponse(const RecordedRequest &)> handler)
{
    QMutexLocker lock(&d->mutex);
    d->authCodeHandler = std::move(handler);
}

QStringList FakeOperator::requestOrder() const
{
    QMutexLocker lock(&d->mutex);
    return d->requestOrder;
}

void FakeOperator::clearRequestOrder()
{
    QMutexLocker lock(&d->mutex);
    d->requestOrder.clear();
}

void FakeOperator::install(const Extension &extension)
{
    // Called without the lock, so an extension can use script(), setOverride() and the servers
    // freely. An empty one is skipped.
    if (extension)
        extension(*this);
}

QStringList FakeOperator::environment() const
{
    // Entries have the NAME=value form of a process environment. Both LBS variables name the same
    // server, so a client reaches this operator through either of them.
    return {QStringLiteral("NAS_LBS_URL=") + baseUrl(Role::Lbs),
            QStringLiteral("NAS_LBS_TEST_URL=") + baseUrl(Role::Lbs),
            QStringLiteral("NAS_REGIONAL_URL=") + baseUrl(Role::OAuth),
            QStringLiteral("NAS_CONTROL_URL=") + baseUrl(Role::Control),
            QStringLiteral("NAS_TRANSFER_URL=") + baseUrl(Role::Transfer)};
}

}  // namespace testsupport
