/*
 * Sends a picture to the colouring service and turns its text answer into image bytes. instance()
 * picks the current session's client or one shared signed-out client, and getSmartImage() posts
 * through it.
 */
#include "ai_shade/internal/ai_http_client.h"

#include <http/cancel_token.h>
#include <http/http_client.h>
#include <session/session_local.h>

#include <QVariantMap>

AIHttpClient::AIHttpClient(Session &session) : AIHttpClient(&session.login()) {}

AIHttpClient &AIHttpClient::instance()
{
    if (AIHttpClient *session = SessionLocal<AIHttpClient>::current())
        return *session;
    static AIHttpClient signedOut;
    return signedOut;
}

QCoro::Task<HttpResponse> AIHttpClient::getSmartImage(QString base64, CancelToken *cancelToken)
{
    QVariantMap body;
    body.insert(QStringLiteral("imgUrl"), base64);
    // A copy: the answer may come after this client went.
    HttpClient ai = m_ai;
    HttpResponse answer = co_await ai.post(QStringLiteral("nas/ai/getSmartImage"), body, cancelToken);
    if (!answer.isSuccess())
        co_return answer;
    // A success status is not enough: the data must also be strict Base64 text. An empty string
    // decodes without error, so the result is checked for bytes as well.
    if (answer.data.typeId() == QMetaType::QString) {
        const auto decoded =
            QByteArray::fromBase64Encoding(answer.data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            answer.data = QVariant(decoded.decoded);
            co_return answer;
        }
    }
    co_return HttpResponse(-1, QStringLiteral("请求失败"));
}
