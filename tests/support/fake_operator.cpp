#include "tests/support/fake_operator.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQueue>

#include <array>

namespace testsupport {

struct FakeOperator::Private
{
    std::array<std::unique_ptr<FakeHttpServer>, 4> servers;

    mutable QMutex mutex;  // guards everything below
    QString mobile = QStringLiteral("13800000000");
    QString areaNo = QStringLiteral("110000");
    QString accessToken = QStringLiteral("at-initial-0001");
    QString refreshToken = QStringLiteral("rt-initial-0001");
    bool tokenCheck = false;
    int refreshDelayMs = 0;
    int refreshCount = 0;
    QHash<QString, QQueue<FakeResponse>> scripts;  // key: role index + path
    std::array<std::function<std::optional<FakeResponse>(const RecordedRequest &)>, 4> overrides;
    QHash<QString, QByteArray> files;
    QHash<QString, QByteArray> thumbnails;
    std::function<FakeResponse(const RecordedRequest &)> authCodeHandler;
    QStringList requestOrder;
    QHash<QString, QString> tokenOwners;           // access token -> mobile it was issued to
    QHash<QString, QStringList> fileTokenHolders;  // file-operation token -> mobiles it was handed to
    RightsGuard rightsGuard;

    static QString key(Role role, const QString &path) { return QString::number(int(role)) + path; }
    FakeResponse refresh(const RecordedRequest &request);
    FakeResponse fileOperationToken(const RecordedRequest &request);
    FakeResponse file(const RecordedRequest &request);
    FakeResponse thumbnail(const RecordedRequest &request);
    QByteArray authInfoJson() const;  // call with the mutex held
    QString controlUrl() const { return servers[int(Role::Control)]->baseUrl().toString() + QLatin1Char('/'); }
};

namespace {
QString formField(const RecordedRequest &request, const QString &name)
{
    for (const auto &part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.content);
    }
    return {};
}
}  // namespace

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

FakeResponse FakeOperator::Private::refresh(const RecordedRequest &request)
{
    bool byCode = false;
    for (const auto &part : request.parts) byCode = byCode || part.name == QLatin1String("authCode");
    if (byCode) {
        std::function<FakeResponse(const RecordedRequest &)> handler;
        {
            QMutexLocker lock(&mutex);
            handler = authCodeHandler;
        }
        return handler ? handler(request) : FakeResponse::envelope(500, "null", QStringLiteral("no auth code service"));
    }
    int delay = 0;
    FakeResponse answer;
    {
        QMutexLocker lock(&mutex);
        ++refreshCount;
        delay = refreshDelayMs;
        if (formField(request, QStringLiteral("refreshToken")) != refreshToken) {
            answer = FakeResponse::envelope(500, "null", QStringLiteral("refresh token invalid"));
        } else {
            accessToken = QStringLiteral("at-refreshed-%1").arg(refreshCount, 4, 10, QLatin1Char('0'));
            tokenOwners.insert(accessToken, mobile);
            refreshToken = QStringLiteral("rt-refreshed-%1").arg(refreshCount, 4, 10, QLatin1Char('0'));
            answer = FakeResponse::envelope(200, authInfoJson(), QStringLiteral("ok"));
        }
    }
    answer.delayMs = delay;
    return answer;
}

QString FakeOperator::fileOperationTokenFor(const QString &path)
{
    if (path.isEmpty())
        return {};
    return QStringLiteral("fot-") +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

FakeResponse FakeOperator::Private::fileOperationToken(const RecordedRequest &request)
{
    const QString path = formField(request, QStringLiteral("pathFileName"));
    if (path.isEmpty())
        return FakeResponse::envelope(500, "null", QStringLiteral("pathFileName missing"));
    const QString token = fileOperationTokenFor(path);
    {
        QMutexLocker lock(&mutex);
        const QString asker = tokenOwners.value(QString::fromUtf8(request.header("x-nas-sdktoken")));
        QStringList &holders = fileTokenHolders[token];
        if (!asker.isEmpty() && !holders.contains(asker))
            holders << asker;
    }
    return FakeResponse::envelope(200, '"' + token.toUtf8() + '"', QStringLiteral("ok"));
}

FakeResponse FakeOperator::Private::file(const RecordedRequest &request)
{
    const QString path = request.queryValue(QStringLiteral("filenamepath"));
    if (request.queryValue(QStringLiteral("uploadToken")) != fileOperationTokenFor(path))
        return FakeResponse::envelope(1010, "null", QStringLiteral("upload token invalid"));
    QByteArray content;
    {
        QMutexLocker lock(&mutex);
        if (!files.contains(path))
            return FakeResponse::envelope(404, "null", QStringLiteral("no such file"));
        content = files.value(path);
    }
    FakeResponse r;
    r.contentType = "application/octet-stream";
    // The shard read names its bytes in the query rather than in a Range field.
    const QString offset = request.queryValue(QStringLiteral("offset"));
    const QString length = request.queryValue(QStringLiteral("length"));
    if (!offset.isEmpty() && !length.isEmpty()) {
        const qint64 from = offset.toLongLong();
        const qint64 count = length.toLongLong();
        if (from < 0 || count <= 0 || from >= content.size()) {
            r.status = 416;
            return r;
        }
        r.body = content.mid(from, count);
        return r;
    }
    const QByteArray range = request.header("range");
    if (range.startsWith("bytes=")) {
        const QList<QByteArray> bounds = range.mid(6).split('-');
        const qint64 from = bounds.value(0).toLongLong();
        const qint64 to = bounds.value(1).isEmpty() ? content.size() - 1 : bounds.value(1).toLongLong();
        if (from >= content.size() || to < from) {
            r.status = 416;
            return r;
        }
        r.status = 206;
        r.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3")
                                               .arg(from)
                                               .arg(qMin<qint64>(to, content.size() - 1))
                                               .arg(content.size())
                                               .toLatin1()});
        r.body = content.mid(from, qMin<qint64>(to, content.size() - 1) - from + 1);
        return r;
    }
    r.body = content;
    return r;
}

FakeResponse FakeOperator::Private::thumbnail(const RecordedRequest &request)
{
    const QString path = request.queryValue(QStringLiteral("filenamepath"));
    if (request.queryValue(QStringLiteral("uploadToken")) != fileOperationTokenFor(path))
        return FakeResponse::envelope(1010, "null", QStringLiteral("upload token invalid"));
    FakeResponse r;
    {
        QMutexLocker lock(&mutex);
        if (!thumbnails.contains(path)) {
            r.status = 404;
            r.body.clear();
            return r;
        }
        r.body = thumbnails.value(path);
    }
    r.contentType = "image/jpeg";
    return r;
}

FakeOperator::FakeOperator() : d(std::make_unique<Private>())
{
    d->tokenOwners.insert(d->accessToken, d->mobile);
    for (auto &s : d->servers) s = std::make_unique<FakeHttpServer>();
    for (int i = 0; i < 4; ++i) {
        const Role role = Role(i);
        d->servers[i]->setOverride([this, role](const RecordedRequest &request) -> std::optional<FakeResponse> {
            std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook;
            RightsGuard rights;
            {
                static const char *const names[] = {"lbs", "oauth", "control", "transfer"};
                QMutexLocker lock(&d->mutex);
                d->requestOrder.append(
                    QStringLiteral("%1 %2 %3").arg(QLatin1String(names[int(role)]), request.method, request.path));
                auto it = d->scripts.find(Private::key(role, request.path));
                if (it != d->scripts.end() && !it->isEmpty())
                    return it->dequeue();
                if (role == Role::Control && d->tokenCheck &&
                    QString::fromUtf8(request.header("x-nas-sdktoken")) != d->accessToken)
                    return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
                hook = d->overrides[int(role)];
                rights = d->rightsGuard;
            }
            if (rights && (role == Role::Control || role == Role::Transfer)) {
                if (std::optional<FakeResponse> refusal = rights(role, request))
                    return refusal;
            }
            return hook ? hook(request) : std::nullopt;
        });
    }
    auto refresh = [this](const RecordedRequest &r) { return d->refresh(r); };
    lbs().route(QStringLiteral("POST"), QStringLiteral("/nas/lbs/smarthome/oauth/token"), refresh);
    oauth().route(QStringLiteral("POST"), QStringLiteral("/nas/smarthome/oauth/token"), refresh);
    control().route(QStringLiteral("POST"), QStringLiteral("/nas/user/upload/userInfo"),
                    [this](const RecordedRequest &r) { return d->fileOperationToken(r); });
    for (const char *path : {"/nasforward/file/download", "/nasforward/getRangeFile", "/nasforward/file/shard/download",
                             "/nasforward/file/shard/put"})
        transfer().route(QStringLiteral("GET"), QString::fromLatin1(path),
                         [this](const RecordedRequest &r) { return d->file(r); });
    transfer().route(QStringLiteral("GET"), QStringLiteral("/nasforward/getThumbnail"),
                     [this](const RecordedRequest &r) { return d->thumbnail(r); });
}

FakeOperator::~FakeOperator()
{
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

void FakeOperator::setAccount(const QString &mobile, const QString &areaNo)
{
    QMutexLocker lock(&d->mutex);
    d->mobile = mobile;
    d->areaNo = areaNo;
}

std::optional<QString> FakeOperator::accountOfToken(const QString &accessToken) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->tokenOwners.constFind(accessToken);
    return it == d->tokenOwners.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QStringList FakeOperator::fileTokenHolders(const QString &fileToken) const
{
    QMutexLocker lock(&d->mutex);
    return d->fileTokenHolders.value(fileToken);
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

void FakeOperator::putFile(const QString &nasPath, const QByteArray &content)
{
    QMutexLocker lock(&d->mutex);
    d->files.insert(nasPath, content);
}

void FakeOperator::putThumbnail(const QString &nasPath, const QByteArray &content)
{
    QMutexLocker lock(&d->mutex);
    d->thumbnails.insert(nasPath, content);
}

void FakeOperator::script(Role role, const QString &path, QList<FakeResponse> answers)
{
    QMutexLocker lock(&d->mutex);
    auto &queue = d->scripts[Private::key(role, path)];
    for (auto &a : answers) queue.enqueue(std::move(a));
}

void FakeOperator::scriptEnvelope(Role role, const QString &path, int code, const QByteArray &dataJson,
                                  const QString &msg, int times)
{
    QList<FakeResponse> answers;
    for (int i = 0; i < times; ++i) answers.append(FakeResponse::envelope(code, dataJson, msg));
    script(role, path, answers);
}

void FakeOperator::setOverride(Role role, std::function<std::optional<FakeResponse>(const RecordedRequest &)> hook)
{
    QMutexLocker lock(&d->mutex);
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
    if (extension)
        extension(*this);
}

QStringList FakeOperator::environment() const
{
    return {QStringLiteral("NAS_LBS_URL=") + baseUrl(Role::Lbs),
            QStringLiteral("NAS_LBS_TEST_URL=") + baseUrl(Role::Lbs),
            QStringLiteral("NAS_REGIONAL_URL=") + baseUrl(Role::OAuth),
            QStringLiteral("NAS_CONTROL_URL=") + baseUrl(Role::Control),
            QStringLiteral("NAS_TRANSFER_URL=") + baseUrl(Role::Transfer)};
}

}  // namespace testsupport
