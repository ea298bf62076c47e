/*
 * Decodes the transfer address and the nested user record, failing as a whole if either is bad.
 */
#include "login/model/forward_info.h"

Decoded<ForwardInfo> ForwardInfo::fromJson(const QVariantMap &json)
{
    JsonFields f(json);
    ForwardInfo info;
    info.forwardUrl = f.reqString(QStringLiteral("forwardUrl"));
    const QVariantMap user = f.reqMap(QStringLiteral("user"));
    if (!f.ok())
        return Decoded<ForwardInfo>::failure(f.error());
    // Runs only once the outer keys are known good; the user record's own error is passed on
    // unchanged.
    auto decodedUser = UserInfo::fromJson(user);
    if (!decodedUser.ok())
        return Decoded<ForwardInfo>::failure(decodedUser.error);
    info.user = *decodedUser.value;
    return {info, {}};
}

QVariantMap ForwardInfo::toJson() const
{
    return {{QStringLiteral("forwardUrl"), forwardUrl}, {QStringLiteral("user"), user.toJson()}};
}
