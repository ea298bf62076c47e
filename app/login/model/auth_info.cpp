/*
 * Decodes and encodes the sign-in answer, and merges a refresh answer over the stored one. The
 * merge first judges the new tokens, then fills what is unset from the current record, so its
 * result can replace the stored one whole.
 */
#include "login/model/auth_info.h"

Decoded<AuthInfo> AuthInfo::fromJson(const QVariantMap &json)
{
    JsonFields f(json);
    AuthInfo info;
    info.mobile = f.optString(QStringLiteral("mobile"));
    info.accessToken = f.optString(QStringLiteral("access_token"));
    info.refreshToken = f.optString(QStringLiteral("refresh_token"));
    const QVariant expire = json.value(QStringLiteral("expire"));
    if (expire.typeId() == QMetaType::QString) {
        bool ok = false;
        // Spaces around the digits are allowed: " 7200 " gives 7200, while an empty text fails.
        const qint64 n = expire.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return Decoded<AuthInfo>::failure(QStringLiteral("\"expire\" is not a number"));
        // A boolean is kept out of the number conversion and leaves the expiry unset.
        info.expire = n;
    } else if (expire.typeId() != QMetaType::Bool) {
        info.expire = JsonFields::asInt(expire);
    }
    info.areaNo = f.optString(QStringLiteral("areaNo"));
    info.driveUrl = f.optString(QStringLiteral("driveUrl"));
    if (info.driveUrl && !info.driveUrl->isEmpty() && !info.driveUrl->endsWith(QLatin1Char('/')))
        info.driveUrl = *info.driveUrl + QLatin1Char('/');
    if (!f.ok())
        return Decoded<AuthInfo>::failure(f.error());
    return {info, {}};
}

QVariantMap AuthInfo::toJson() const
{
    QVariantMap m;
    auto put = [&m](const QString &key, const auto &value) { m.insert(key, value ? QVariant(*value) : QVariant()); };
    put(QStringLiteral("access_token"), accessToken);
    put(QStringLiteral("refresh_token"), refreshToken);
    put(QStringLiteral("expire"), expire);
    put(QStringLiteral("mobile"), mobile);
    put(QStringLiteral("areaNo"), areaNo);
    put(QStringLiteral("driveUrl"), driveUrl);
    return m;
}

bool AuthInfo::usableAccessToken(const QString &token)
{
    if (token.isEmpty() || token.size() > kMaxAccessTokenLength)
        return false;
    // The range runs from "!" to "~", so a space (0x20) or any non-ASCII letter refuses the token.
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

bool AuthInfo::usableRefreshToken(const QString &token)
{
    return !token.isEmpty() && token.size() <= kMaxRefreshTokenLength;
}

std::optional<AuthInfo> AuthInfo::refreshedOver(AuthInfo answer, const std::optional<AuthInfo> &current)
{
    if (!usableAccessToken(answer.accessToken.value_or(QString())))
        return std::nullopt;
    // Must come before the fallback below: clearing an unusable token here is what lets the
    // current one take its place.
    if (answer.refreshToken && !usableRefreshToken(*answer.refreshToken))
        answer.refreshToken.reset();
    if (!current)
        return answer;
    if (!answer.refreshToken)
        answer.refreshToken = current->refreshToken;
    // Only an unset field falls back; an empty text in the answer counts as given. The expiry is
    // not carried over, since it would belong to the old token.
    if (!answer.mobile)
        answer.mobile = current->mobile;
    if (!answer.areaNo)
        answer.areaNo = current->areaNo;
    if (!answer.driveUrl)
        answer.driveUrl = current->driveUrl;
    return answer;
}
