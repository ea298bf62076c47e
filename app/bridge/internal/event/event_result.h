#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/**
 * The answer envelope of the host protocol: a code (200 is success), an optional message and any
 * data. On the wire an absent message is the empty text.
 */
class EventResult
{
public:
    explicit EventResult(int code = 200, std::optional<QString> message = {}, QVariant data = {});

    int code;
    std::optional<QString> message;
    QVariant data;

    bool success() const { return code == 200; }
    QVariantMap toJson() const;

    // An absent or empty map gives 4000 "result map is null"; a "code" that is not an integer, or
    // a "message" that is neither text nor absent, gives nothing (the answer is malformed).
    static std::optional<EventResult> fromJson(const std::optional<QVariantMap> &map);
};

// Reading helpers for channel values, shared by the host protocol's decoders.
namespace NasValue {
// True for the integer types a channel or a JSON text can carry.
bool isInteger(const QVariant &value);
bool isString(const QVariant &value);
// Text is JSON-decoded and must give an object; a map (or hash) is copied; anything else is nothing.
std::optional<QVariantMap> decodeMap(const QVariant &value);
}  // namespace NasValue
