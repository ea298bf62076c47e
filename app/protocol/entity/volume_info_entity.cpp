/*
 * Turns a volume record into typed optional members and back, and derives the SMB host and share
 * from its free-text address. The address is parsed lazily: host() and sharename() both go through
 * parseAddress(), which fills two mutable caches together.
 */
#include "protocol/entity/volume_info_entity.h"

#include "protocol/file_list_const/file_list_const.h"
#include "protocol/internal/ext/json_reader.h"

#include <QJsonObject>
#include <QRegularExpression>

std::optional<VolumeInfoEntity> VolumeInfoEntity::fromJson(const QVariantMap &json, QString *error)
{
    // The reader gathers faults while all seven members are read, so one check at the end decides,
    // and a half-filled entity is not returned.
    JsonReader r(json);
    VolumeInfoEntity v;
    v.capacity = r.strictInteger(QStringLiteral("capacity"));
    v.capacityUsed = r.strictInteger(QStringLiteral("capacityUsed"));
    v.internalConnect = r.text(QStringLiteral("internalConnect"));
    v.status = r.text(QStringLiteral("status"));
    v.volumeName = r.text(QStringLiteral("volumeName"));
    v.size = r.strictInteger(QStringLiteral("size"));
    v.userSize = r.strictInteger(QStringLiteral("userSize"));
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return v;
}

JsonMembers VolumeInfoEntity::toJson() const
{
    return {{QStringLiteral("capacity"), jsonOrNull(capacity)},
            {QStringLiteral("capacityUsed"), jsonOrNull(capacityUsed)},
            {QStringLiteral("internalConnect"), jsonOrNull(internalConnect)},
            {QStringLiteral("status"), jsonOrNull(status)},
            {QStringLiteral("volumeName"), jsonOrNull(volumeName)},
            {QStringLiteral("size"), jsonOrNull(size)},
            {QStringLiteral("userSize"), jsonOrNull(userSize)}};
}

bool VolumeInfoEntity::parseAddress() const
{
    // A found host ends the work for good, so later changes to internalConnect are not picked up.
    // A failed match is not cached and is tried and logged again on the next call.
    if (m_host)
        return true;
    if (!internalConnect)
        return false;
    static const QRegularExpression re(QStringLiteral("^[0-9a-zA-z:\\s]+smb://([0-9\\.]+)/([^\\s]+)"));
    const QRegularExpressionMatch m = re.match(*internalConnect);
    if (!m.hasMatch()) {
        filePrint(QStringLiteral("match failure"), QStringLiteral("no SMB address in the volume record"));
        return false;
    }
    m_host = m.captured(1);
    m_sharename = m.captured(2);
    return true;
}

std::optional<QString> VolumeInfoEntity::host() const
{
    return parseAddress() ? m_host : std::nullopt;
}

std::optional<QString> VolumeInfoEntity::sharename() const
{
    return parseAddress() ? m_sharename : std::nullopt;
}
