/*
 * Registers one POST handler on the operator's control server and answers it from state the test
 * can change. The checks run in a fixed order: the token, the body, then the refusal switch. A
 * request that passes the first two is counted, even if it is then refused. The mutex covers the
 * link, the switch and the counter.
 */
#include "tests/support/fake_wxapp_service.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace testsupport {

FakeWxappService::FakeWxappService(FakeOperator &op) : m_op(op)
{
    m_lifeline.route(op.control(), QStringLiteral("POST"), kPath,
                     [this](const RecordedRequest &r) { return answer(r); });
}

FakeWxappService::~FakeWxappService()
{
    m_lifeline.close();
}

void FakeWxappService::setLink(const QString &link)
{
    QMutexLocker lock(&m_mutex);
    m_link = link;
}

void FakeWxappService::setRefused(bool refused)
{
    QMutexLocker lock(&m_mutex);
    m_refused = refused;
}

int FakeWxappService::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

FakeResponse FakeWxappService::answer(const RecordedRequest &r)
{
    if (QString::fromUtf8(r.header("x-nas-sdktoken")) != m_op.accessToken())
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    const QByteArray body = r.body.trimmed();
    if (!body.isEmpty() && body != "null" && body != "{}")
        return FakeResponse::envelope(400, "null", QStringLiteral("bad request: takes no body"));
    QMutexLocker lock(&m_mutex);
    ++m_requests;
    if (m_refused)
        return FakeResponse::envelope(500, "null", QStringLiteral("no link"));
    // Going through a JSON array supplies the quotes and escapes: the link x"y becomes ["x\"y"],
    // and "x\"y" once the brackets are cut off.
    const QByteArray link = QJsonDocument::fromVariant(QVariantList{m_link}).toJson(QJsonDocument::Compact);
    // The one string of a one-element array, as JSON text.
    return FakeResponse::envelope(200, link.mid(1, link.size() - 2), QStringLiteral("ok"));
}

}  // namespace testsupport
