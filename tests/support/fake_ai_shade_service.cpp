/*
 * Answers picture-colouring requests with a really tinted PNG, or with whatever failure, raw data
 * or delay the test's scenario asks for. A request passes the token, body and image checks first;
 * only then is it counted, its picture kept and the scenario applied.
 */
#include "tests/support/fake_ai_shade_service.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

FakeAiShadeService::FakeAiShadeService(FakeOperator &op) : m_op(op)
{
    m_lifeline.route(op.control(), QStringLiteral("POST"), kPath,
                     [this](const RecordedRequest &r) { return answer(r); });
}

FakeAiShadeService::~FakeAiShadeService()
{
    m_lifeline.close();
}

void FakeAiShadeService::setScenario(const Scenario &scenario)
{
    QMutexLocker lock(&m_mutex);
    m_scenario = scenario;
}

int FakeAiShadeService::accepted() const
{
    QMutexLocker lock(&m_mutex);
    return m_accepted;
}

QImage FakeAiShadeService::lastInput() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastInput;
}

QImage FakeAiShadeService::colourise(const QImage &picture)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Grey 100 becomes (120, 102, 90) and black (10, 12, 30). White gives 290 for red, cut
            // to 255, with green 241 and blue 183.
            const int grey = qGray(line[x]);
            // Shadows lean blue-green, lights lean warm: clearly coloured, still the same picture.
            line[x] = qRgb(std::min(255, grey * 11 / 10 + 10), std::min(255, grey * 9 / 10 + 12), grey * 6 / 10 + 30);
        }
    }
    return out;
}

FakeResponse FakeAiShadeService::answer(const RecordedRequest &request)
{
    if (QString::fromUtf8(request.header("x-nas-sdktoken")) != m_op.accessToken())
        return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    const QJsonObject body = doc.object();
    // The member list must match exactly, so an extra member is refused just like a missing one.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || body.keys() != QStringList{"imgUrl"} ||
        !body.value(QStringLiteral("imgUrl")).isString())
        return FakeResponse::envelope(400, "null", QStringLiteral("bad request: takes {\"imgUrl\": text}"));
    const QByteArray text = body.value(QStringLiteral("imgUrl")).toString().toLatin1();
    // Aborting on errors matters: the default decoding skips invalid characters and could let
    // damaged text through.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    QImage picture;
    if (!decoded || decoded.decoded.isEmpty() || !picture.loadFromData(decoded.decoded))
        return FakeResponse::envelope(400, "null", QStringLiteral("bad request: imgUrl is not a Base64 picture"));

    // A copy, so colouring and encoding run without the lock and a scenario set meanwhile affects
    // later requests only.
    Scenario scenario;
    {
        QMutexLocker lock(&m_mutex);
        // Counted before the scenario is looked at, so a request answered with failCode or rawData
        // still counts as accepted.
        ++m_accepted;
        m_lastInput = picture;
        scenario = m_scenario;
    }
    FakeResponse response;
    // failCode takes precedence when rawData is set as well.
    if (scenario.failCode != 0) {
        response = FakeResponse::envelope(scenario.failCode, "null", scenario.failMessage);
    } else if (scenario.rawData) {
        response = FakeResponse::envelope(200, *scenario.rawData, QStringLiteral("success"));
    } else {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        colourise(picture).save(&buffer, "PNG");
        // Base64 needs no JSON escaping, so adding quotes is enough to make it a JSON string.
        response = FakeResponse::envelope(200, '"' + png.toBase64() + '"', QStringLiteral("success"));
    }
    // Applied to whichever answer was built, so a failure can be slow or hang too.
    response.delayMs = scenario.delayMs;
    response.hang = scenario.hang;
    return response;
}

}  // namespace testsupport
