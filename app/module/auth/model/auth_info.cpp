/*
 * Converts the sign-in answer from and to a JSON map, with unset optionals standing for missing or
 * null members.
 */
#include "module/auth/model/auth_info.h"

namespace {
std::optional<QString> text(const QVariantMap &json, const QString &key)
{
    const QVariant v = json.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    // An empty text still counts as present here; only a missing or null member gives none.
    return v.toString();
}
} // namespace

AuthInfo AuthInfo::fromJson(const QVariantMap &json)
{
    AuthInfo info;
    info.accessToken = text(json, QStringLiteral("access_token"));
    info.refreshToken = text(json, QStringLiteral("refresh_token"));
    const QVariant expire = json.value(QStringLiteral("expire"));
    if (expire.isValid() && !expire.isNull()) {
        bool ok = false;
        // Parsing the text form also accepts a quoted number such as "3600". Text that is not an
        // integer leaves expire unset instead of storing 0.
        const qint64 n = expire.toString().toLongLong(&ok);
        if (ok)
            info.expire = n;
    }
    info.mobile = text(json, QStringLiteral("mobile"));
    info.areaNo = text(json, QStringLiteral("areaNo"));
    info.driveUrl = text(json, QStringLiteral("driveUrl"));
    // Makes the address end in a slash, so "host/api" becomes "host/api/" and one that already
    // ends in a slash stays as it is.
    if (info.driveUrl && !info.driveUrl->endsWith(QLatin1Char('/')))
        info.driveUrl = *info.driveUrl + QLatin1Char('/');
    return info;
}

QVariantMap AuthInfo::toJson() const
{
    QVariantMap m;
    auto put = [&m](const QString &key, const auto &value) {
        // An unset field is written as a null member, not left out, and fromJson() reads that null
        // back as unset.
        m.insert(key, value ? QVariant(*value) : QVariant());
    };
    put(QStringLiteral("access_token"), accessToken);
    put(QStringLiteral("refresh_token"), refreshToken);
    put(QStringLiteral("expire"), expire);
    put(QStringLiteral("mobile"), mobile);
    put(QStringLiteral("areaNo"), areaNo);
    put(QStringLiteral("driveUrl"), driveUrl);
    return m;
}
