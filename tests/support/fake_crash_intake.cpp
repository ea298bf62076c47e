/*
 * Answers crash events and feedback posted to a loopback HTTP server, checking method, key and
 * body in that order. Both routes lead to take(). No list of its own is kept: events() and
 * feedback() parse the server's request log afresh on each call, and a feedback request is matched
 * against events() in the same way.
 */
#include "tests/support/fake_crash_intake.h"

#include <QJsonDocument>

namespace testsupport {

namespace {
QString storePath()
{
    return QStringLiteral("/api/%1/store/").arg(QString::fromLatin1(FakeCrashIntake::kProject));
}

QString feedbackPath()
{
    return QStringLiteral("/api/%1/user-feedback/").arg(QString::fromLatin1(FakeCrashIntake::kProject));
}

// Malformed JSON parses to a null document, so it fails isObject() just as an array does; a
// numeric "event_id" is turned down too.
std::optional<QJsonObject> bodyOf(const RecordedRequest &r)
{
    const QJsonDocument document = QJsonDocument::fromJson(r.body);
    if (!document.isObject() || !document.object().value(QStringLiteral("event_id")).isString())
        return std::nullopt;
    return document.object();
}
}  // namespace

FakeCrashIntake::FakeCrashIntake()
{
    // Every method is routed here so that take() can answer a GET with 405; a POST-only route
    // would leave it to the server's fallback or 404.
    m_server.route(QStringLiteral("*"), storePath(), [this](const RecordedRequest &r) { return take(r, false); });
    m_server.route(QStringLiteral("*"), feedbackPath(), [this](const RecordedRequest &r) { return take(r, true); });
}

QString FakeCrashIntake::dsn() const
{
    return QStringLiteral("http://%1@127.0.0.1:%2/%3")
        .arg(QString::fromLatin1(kPublicKey))
        .arg(m_server.port())
        .arg(QString::fromLatin1(kProject));
}

FakeResponse FakeCrashIntake::take(const RecordedRequest &request, bool isFeedback)
{
    if (request.method != QLatin1String("POST"))
        return FakeResponse::json(R"({"detail":"method not allowed"})", 405);
    // The trailing comma ends the key, so a longer key that merely begins with this one gets 403.
    if (!request.header("x-nas-crash-auth").startsWith(QByteArray("key=") + kPublicKey + ","))
        return FakeResponse::json(R"({"detail":"bad key"})", 403);
    const std::optional<QJsonObject> body = bodyOf(request);
    if (!body)
        return FakeResponse::json(R"({"detail":"not an event"})", 400);
    if (isFeedback) {
        // Feedback belongs to an event the intake has: the store request came first.
        const QString id = body->value(QStringLiteral("event_id")).toString();
        bool known = false;
        // events() locks the server's log, which works here because the server calls handlers with
        // its mutex released.
        for (const QJsonObject &event : events())
            known = known || event.value(QStringLiteral("event_id")).toString() == id;
        if (!known || !body->value(QStringLiteral("comments")).isString())
            return FakeResponse::json(R"({"detail":"unknown event"})", 400);
    }
    return FakeResponse::json(QByteArray(R"({"id":")") + body->value(QStringLiteral("event_id")).toString().toUtf8() +
                              "\"}");
}

QList<QJsonObject> FakeCrashIntake::events() const
{
    QList<QJsonObject> out;
    for (const RecordedRequest &r : m_server.requests(storePath())) {
        if (const auto body = bodyOf(r))
            out << *body;
    }
    return out;
}

QList<QJsonObject> FakeCrashIntake::feedback() const
{
    QList<QJsonObject> out;
    for (const RecordedRequest &r : m_server.requests(feedbackPath())) {
        if (const auto body = bodyOf(r))
            out << *body;
    }
    return out;
}

}  // namespace testsupport
