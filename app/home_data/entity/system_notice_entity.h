#pragma once

#include <login/model/json_fields.h>

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

/**
 * One system notice of the control server. Equality compares the eight JSON fields (the cached
 * creation text takes no part). A present field of the wrong type makes the notice, and with it
 * the whole page it came in, undecodable.
 */
class SystemNoticeEntity
{
public:
    std::optional<QString> id;
    std::optional<QString> title;
    std::optional<QString> message;
    std::optional<QString> cover;
    std::optional<QString> linkTo;
    std::optional<qint64> created;  // milliseconds since the epoch
    std::optional<qint64> modified;
    QVariant extra;  // any JSON value, kept as it came

    static Decoded<SystemNoticeEntity> fromJson(const QVariantMap &json);
    // The notices of a list, or of the JSON text of one; elements that are no map are dropped,
    // the first wrongly typed notice fails the whole list.
    static Decoded<QList<SystemNoticeEntity>> parseFrom(const QVariant &value);

    // The creation time as local "yyyy-MM-dd HH:mm"; none without one. Computed once.
    std::optional<QString> createdFormat() const;

    bool operator==(const SystemNoticeEntity &other) const;
    bool operator!=(const SystemNoticeEntity &other) const { return !(*this == other); }
    QString toString() const;

private:
    mutable std::optional<QString> m_createdFormat;
};

// The notice shown when the server has none.
const SystemNoticeEntity &kEmptyNotice();
