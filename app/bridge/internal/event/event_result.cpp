/*
 * Converts the answer envelope to and from a map, and holds the type checks and map decoding the
 * event parsers rely on. Reading is strict about code and message, while data passes through in
 * any type.
 */
#include "bridge/internal/event/event_result.h"

#include <engine/value.h>

#include <QJsonDocument>
#include <QJsonObject>

EventResult::EventResult(int code, std::optional<QString> message, QVariant data)
    : code(code), message(std::move(message)), data(std::move(data))
{
}

QVariantMap EventResult::toJson() const
{
    // An absent message is written as empty text, so reading the map back gives a present, empty
    // message.
    return {{QStringLiteral("code"), code},
            {QStringLiteral("message"), message.value_or(QString())},
            {QStringLiteral("data"), data}};
}

std::optional<EventResult> EventResult::fromJson(const std::optional<QVariantMap> &map)
{
    // Returns a failed result rather than nothing, so callers can tell a missing answer from a
    // malformed one.
    if (!map || map->isEmpty())
        return EventResult(4000, QStringLiteral("result map is null"));
    const std::optional<int> code = engine::intValue(map->value(QStringLiteral("code")));
    if (!code)
        return std::nullopt;
    std::optional<QString> message;
    const QVariant rawMessage = map->value(QStringLiteral("message"));
    if (NasValue::isString(rawMessage))
        message = rawMessage.toString();
    else if (rawMessage.isValid() && !rawMessage.isNull())
        return std::nullopt;
    return EventResult(*code, message, map->value(QStringLiteral("data")));
}

namespace NasValue {

bool isInteger(const QVariant &value)
{
    return engine::isIntegerValue(value);
}

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

std::optional<QVariantMap> decodeMap(const QVariant &value)
{
    switch (value.typeId()) {
        case QMetaType::QString: {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
            // Valid JSON is not enough: [1] parses without error but is no object, so it gives
            // nothing.
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                return std::nullopt;
            return doc.object().toVariantMap();
        }
        case QMetaType::QVariantMap:
            return value.toMap();
        case QMetaType::QVariantHash: {
            QVariantMap map;
            const QVariantHash hash = value.toHash();
            // Hash keys can be any text but are unique, so no entry overwrites another.
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
            return map;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace NasValue
