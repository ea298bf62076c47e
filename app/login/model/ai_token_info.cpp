/*
 * Reads the access token only when it is a text; otherwise it stays unset.
 */
#include "login/model/ai_token_info.h"

AiTokenInfo AiTokenInfo::fromJson(const QVariantMap &json)
{
    AiTokenInfo info;
    const QVariant token = json.value(QStringLiteral("accessToken"));
    if (token.typeId() == QMetaType::QString)
        info.accessToken = token.toString();
    return info;
}
