/*
 * Answers two POST routes, one that reads and one that sets a single folder path, and lets a test
 * steer and count those calls. The handlers check a request before they take the mutex, so a
 * malformed one changes neither the counters nor the folder. Setters and getters share that mutex,
 * so answers can be changed while a server runs.
 */
#include "tests/support/fake_photo_sync_config.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

namespace {

// The 400 is the envelope's code in the JSON body, and the reason follows a fixed prefix in msg,
// as in "bad request: no token".
FakeResponse refuse(const QString &why)
{
    const QJsonObject body{{QStringLiteral("code"), 400},
                           {QStringLiteral("msg"), QStringLiteral("bad request: ") + why}};
    return FakeResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Checks presence only; the token's value is not compared with anything.
bool hasToken(const RecordedRequest &request)
{
    return !request.header("x-nas-sdktoken").isEmpty();
}

}  // namespace

FakePhotoSyncConfig::~FakePhotoSyncConfig()
{
    m_lifeline.close();
}

void FakePhotoSyncConfig::install(FakeHttpServer &control, const QString &prefix)
{
    m_lifeline.route(control, QStringLiteral("POST"), prefix + kGetPath,
                     [this](const RecordedRequest &r) { return handleGet(r); });
    m_lifeline.route(control, QStringLiteral("POST"), prefix + kEditPath,
                     [this](const RecordedRequest &r) { return handleEdit(r); });
}

FakeResponse FakePhotoSyncConfig::handleGet(const RecordedRequest &request)
{
    if (!hasToken(request))
        return refuse(QStringLiteral("no token"));
    const QByteArray body = request.body.trimmed();
    // Compared as bytes after trimming, so "{}" with spaces around it passes while "{ }" is
    // refused.
    if (!body.isEmpty() && body != "null" && body != "{}")
        return refuse(QStringLiteral("getSyncConfig takes no body"));
    std::lock_guard lock(m_mutex);
    ++m_gets;
    // Set data wins over the folder and stays in force until it is set to none.
    if (m_getData)
        return FakeResponse::envelope(200, *m_getData, QStringLiteral("success"));
    QJsonObject data;
    if (m_folder)
        data.insert(QStringLiteral("path"), *m_folder);
    return FakeResponse::envelope(200, QJsonDocument(data).toJson(QJsonDocument::Compact), QStringLiteral("success"));
}

FakeResponse FakePhotoSyncConfig::handleEdit(const RecordedRequest &request)
{
    if (!hasToken(request))
        return refuse(QStringLiteral("no token"));
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    // Text that is not JSON parses to a null document and fails here too; comparing the whole key
    // list refuses an extra key as well as a missing path.
    if (!doc.isObject() || doc.object().keys() != QStringList{QStringLiteral("path")})
        return refuse(QStringLiteral("body must be {\"path\"}"));
    const QJsonValue path = doc.object().value(QStringLiteral("path"));
    if (!path.isString() || !path.toString().startsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("path must be an absolute text"));
    std::lock_guard lock(m_mutex);
    ++m_edits;
    // The edit is already counted, but the folder stays as it was.
    if (m_editRefusal != 0)
        return FakeResponse::envelope(m_editRefusal, "null", QStringLiteral("refused"));
    m_folder = path.toString();
    return FakeResponse::envelope(200, "null", QStringLiteral("success"));
}

std::optional<QString> FakePhotoSyncConfig::folder() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

void FakePhotoSyncConfig::setFolder(std::optional<QString> folder)
{
    std::lock_guard lock(m_mutex);
    m_folder = std::move(folder);
}

void FakePhotoSyncConfig::setGetData(std::optional<QByteArray> dataJson)
{
    std::lock_guard lock(m_mutex);
    m_getData = std::move(dataJson);
}

void FakePhotoSyncConfig::setEditRefusal(int code)
{
    std::lock_guard lock(m_mutex);
    m_editRefusal = code;
}

int FakePhotoSyncConfig::getCount() const
{
    std::lock_guard lock(m_mutex);
    return m_gets;
}

int FakePhotoSyncConfig::editCount() const
{
    std::lock_guard lock(m_mutex);
    return m_edits;
}

}  // namespace testsupport
