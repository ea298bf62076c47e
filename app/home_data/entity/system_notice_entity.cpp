/*
 * Turns the notice list of a server answer into typed notices and gives them a text form.
 * parseFrom() walks the list and hands each map to fromJson(), whose field reader is asked for
 * errors once, after the last field. One undecodable notice ends the walk, so a caller gets a
 * complete list or an error, never a part. The creation text is made on first request and kept
 * inside the notice.
 */
#include "home_data/entity/system_notice_entity.h"

#include <core/json/safety_json.h>

#include <QDateTime>

Decoded<SystemNoticeEntity> SystemNoticeEntity::fromJson(const QVariantMap &json)
{
    JsonFields fields(json);
    SystemNoticeEntity notice;
    notice.id = fields.optString(QStringLiteral("id"));
    notice.title = fields.optString(QStringLiteral("title"));
    notice.message = fields.optString(QStringLiteral("message"));
    notice.cover = fields.optString(QStringLiteral("cover"));
    notice.linkTo = fields.optString(QStringLiteral("linkTo"));
    notice.created = fields.optInt(QStringLiteral("created"));
    notice.modified = fields.optInt(QStringLiteral("modified"));
    // Read from the map itself and not through the field reader, so no type of it can fail the
    // notice. A missing key leaves an invalid QVariant, which toString() shows as "null".
    notice.extra = json.value(QStringLiteral("extra"));
    if (!fields.ok())
        return Decoded<SystemNoticeEntity>::failure(fields.error());
    return {notice, {}};
}

Decoded<QList<SystemNoticeEntity>> SystemNoticeEntity::parseFrom(const QVariant &value)
{
    QList<SystemNoticeEntity> notices;
    const std::optional<QVariantList> list = safetyParseList(value);
    // A value that is no list counts as success with no notices, so the caller cannot tell it from
    // an empty list.
    if (!list)
        return {notices, {}};
    for (const QVariant &element : *list) {
        const std::optional<QVariantMap> map = safetyParseMap(element);
        if (!map)
            continue;
        Decoded<SystemNoticeEntity> notice = fromJson(*map);
        // Notices already gathered are given up here; the prefix tells that a notice, not the
        // list, was at fault.
        if (!notice.ok())
            return Decoded<QList<SystemNoticeEntity>>::failure(QStringLiteral("notice: ") + notice.error);
        notices.append(std::move(*notice.value));
    }
    return {notices, {}};
}

std::optional<QString> SystemNoticeEntity::createdFormat() const
{
    if (!created)
        return std::nullopt;
    // The text made by the first call stays and is copied along with the notice, so created must
    // be final before anyone asks for it.
    if (!m_createdFormat)
        m_createdFormat =
            QDateTime::fromMSecsSinceEpoch(*created).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return m_createdFormat;
}

bool SystemNoticeEntity::operator==(const SystemNoticeEntity &other) const
{
    return id == other.id && title == other.title && message == other.message && cover == other.cover &&
           linkTo == other.linkTo && created == other.created && modified == other.modified && extra == other.extra;
}

QString SystemNoticeEntity::toString() const
{
    const auto text = [](const std::optional<QString> &v) { return v.value_or(QStringLiteral("null")); };
    const auto number = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    // All eight texts go into a single arg() call, which fills the places in one pass; chained
    // calls would also replace a "%2" that happens to stand in a title.
    return QStringLiteral(
               "SystemNotice{\n  id: %1,\n  title: %2,\n  message: %3,\n  cover: %4,\n  linkTo: %5,\n"
               "  created: %6,\n  modified: %7,\n  extra: %8\n}")
        .arg(text(id), text(title), text(message), text(cover), text(linkTo), number(created), number(modified),
             extra.isValid() ? extra.toString() : QStringLiteral("null"));
}

const SystemNoticeEntity &kEmptyNotice()
{
    static const SystemNoticeEntity notice = [] {
        SystemNoticeEntity n;
        n.title = QStringLiteral("暂时没有通知消息，点击查看更多");
        return n;
    }();
    return notice;
}
