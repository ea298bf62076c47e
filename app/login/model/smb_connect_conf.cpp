/*
 * Gives the SMB settings two forms: a map with the real password for use, and a text with the
 * password masked. Unset members stay visible in both, as an invalid variant in the map and as the
 * word null in the text.
 */
#include "login/model/smb_connect_conf.h"

namespace {

QVariant orNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}

QString text(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}

}  // namespace

QVariantMap SMBConnectConf::toJson() const
{
    return {{QStringLiteral("host"), orNull(host)},
            {QStringLiteral("username"), orNull(username)},
            {QStringLiteral("pwd"), orNull(pwd)},
            {QStringLiteral("sharename"), orNull(sharename)}};
}

// The mask depends on whether pwd is set, not on its content: an empty password also prints ***.
QString SMBConnectConf::toString() const
{
    // The password never appears in text: this form ends up in logs.
    return QStringLiteral("SMBConnectConf(host:") + text(host) + QStringLiteral(", username:") + text(username) +
           QStringLiteral(", pwd:") + (pwd ? QStringLiteral("***") : QStringLiteral("null")) +
           QStringLiteral(", sharename:") + text(sharename) + QLatin1Char(')');
}
