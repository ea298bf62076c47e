/*
 * Answers one relay method with scripted albums and passes the rest to the fake disk. The
 * constructor routes two relay paths to the same handler, which picks by the method named in the
 * body, not by the path. A set-up request is first checked for token, path and body shape; only
 * one that passes reaches the scripted state, which tests change through the setters under the
 * same mutex.
 */
#include "tests/support/fake_smart_album_service.h"

#include "tests/support/fake_nas_disk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

namespace {

const QString kSetUpMethod = QStringLiteral("capacity.nas.cloud.init.open.ai");
const QString kRelay = QStringLiteral("/nas/rd_center/data/get");

// Refusals carry a numeric code and a null payload, unlike the scripted NAS errors, whose code is
// a string put in the disk's own envelope.
FakeResponse smartAlbumRefusal(int code, const QString &why)
{
    return FakeResponse::envelope(code, "null", why);
}

}  // namespace

FakeSmartAlbumService::FakeSmartAlbumService(FakeOperator &op, FakeNasDisk &disk) : m_op(op), m_disk(disk)
{
    const auto relay = [this](const RecordedRequest &r) { return handle(r); };
    m_lifeline.route(op.control(), QStringLiteral("POST"), kRelay, relay);
    // The second path is needed for the disk's methods; a set-up request arriving here is refused
    // with 400 in handle().
    m_lifeline.route(op.control(), QStringLiteral("POST"), QStringLiteral("/nas/rd_center/sdk/data/get"), relay);
}

FakeSmartAlbumService::~FakeSmartAlbumService()
{
    m_lifeline.close();
}

void FakeSmartAlbumService::setAlbums(std::optional<QList<FakeSmartAlbum>> albums)
{
    QMutexLocker lock(&m_mutex);
    m_albums = std::move(albums);
}

void FakeSmartAlbumService::setErrorCode(const QString &code)
{
    QMutexLocker lock(&m_mutex);
    m_errorCode = code;
}

int FakeSmartAlbumService::answered() const
{
    QMutexLocker lock(&m_mutex);
    return m_answered;
}

FakeResponse FakeSmartAlbumService::handle(const RecordedRequest &r)
{
    // A body that is not a JSON object yields an empty object, so its method is empty and the
    // request goes to the disk.
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    const QJsonObject body = doc.object();
    if (body.value(QStringLiteral("method")).toString() != kSetUpMethod)
        return m_disk.handleNas(r);
    if (QString::fromUtf8(r.header("x-nas-sdktoken")) != m_op.accessToken())
        return smartAlbumRefusal(1010, QStringLiteral("token invalid"));
    if (r.path != kRelay)
        return smartAlbumRefusal(400, QStringLiteral("bad request: wrong relay path for the method"));
    QStringList keys = body.keys();
    // Comparing the whole sorted list refuses a missing member as well as an extra one: {"method",
    // "type"} fails just as a fourth member would.
    keys.sort();
    if (keys != QStringList{QStringLiteral("data"), QStringLiteral("method"), QStringLiteral("type")})
        return smartAlbumRefusal(400, QStringLiteral("bad request: members must be method, type and data"));
    const QJsonValue type = body.value(QStringLiteral("type"));
    // The type test comes first so that the string "1" is refused, not converted.
    if (!type.isDouble() || type.toDouble() != 1.0)
        return smartAlbumRefusal(400, QStringLiteral("bad request: type must be 1"));
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (!data.isObject() || !data.toObject().isEmpty())
        return smartAlbumRefusal(400, QStringLiteral("bad request: data must be an empty object"));

    // Taken only after the checks, so the disk's handler above runs without this mutex held. The
    // count also rises for a scripted error.
    QMutexLocker lock(&m_mutex);
    ++m_answered;
    if (m_errorCode != QStringLiteral("0"))
        return FakeResponse::json(FakeNasDisk::envelope(m_errorCode, QStringLiteral("failed"), QJsonValue()));
    // No list gives a null payload, while an empty list falls through and gives an empty array.
    if (!m_albums)
        return FakeResponse::json(FakeNasDisk::envelope(QStringLiteral("0"), QStringLiteral("success"), QJsonValue()));
    QJsonArray rows;
    for (const FakeSmartAlbum &album : *m_albums) {
        QJsonObject row{{QStringLiteral("path"), QStringLiteral("/智能相册")},
                        {QStringLiteral("filename"), album.filename},
                        {QStringLiteral("type"), QStringLiteral("DIR")},
                        {QStringLiteral("size"), 4096},
                        {QStringLiteral("offset"), 0},
                        {QStringLiteral("atime"), album.mtime},
                        {QStringLiteral("mtime"), album.mtime}};
        // Tests presence, not value: a count of 0 is still written.
        if (album.filecount)
            row.insert(QStringLiteral("filecount"), *album.filecount);
        rows.append(row);
    }
    return FakeResponse::json(FakeNasDisk::envelope(QStringLiteral("0"), QStringLiteral("success"), rows));
}

}  // namespace testsupport
