#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

/**
 * The settings of the SMB connection to the NAS share, built at sign-in from the NAS volume and
 * the account. Its text form masks the password, so the value may be logged.
 */
struct SMBConnectConf
{
    std::optional<QString> host;  // the NAS's address on the home network, no scheme
    std::optional<QString> username;
    std::optional<QString> pwd;
    std::optional<QString> sharename;

    bool operator==(const SMBConnectConf &other) const = default;

    // {"host", "username", "pwd", "sharename"}; carries the password, never log it.
    QVariantMap toJson() const;
    // "SMBConnectConf(host:..., username:..., pwd:***, sharename:...)".
    QString toString() const;
};
