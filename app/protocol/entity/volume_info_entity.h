#pragma once

#include "protocol/ext/ordered_json.h"

#include <QString>
#include <QVariantMap>

#include <optional>

/**
 * The NAS volume as "nas/volume/info" reports it: capacity and use, and the NAS's SMB address on
 * the home network, from which the host and share are parsed on first successful read.
 */
class VolumeInfoEntity
{
public:
    std::optional<qint64> capacity;
    std::optional<qint64> capacityUsed;
    std::optional<QString> internalConnect;  // "... smb://<IPv4>/<share>"
    std::optional<QString> status;
    std::optional<QString> volumeName;
    std::optional<qint64> size;      // the account's total space
    std::optional<qint64> userSize;  // the account's used space

    // None (with the fault in `error`) when a member has the wrong type.
    static std::optional<VolumeInfoEntity> fromJson(const QVariantMap &json, QString *error = nullptr);
    JsonMembers toJson() const;

    std::optional<QString> host() const;
    std::optional<QString> sharename() const;

private:
    bool parseAddress() const;

    mutable std::optional<QString> m_host;  // cached once a match succeeded
    mutable std::optional<QString> m_sharename;
};
