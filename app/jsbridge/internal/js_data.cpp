/*
 * Reads action arguments leniently in shape but strictly in type. toObject() never fails, so a
 * caller sees bad input as missing fields. text() and integer() nest two optionals to tell a wrong
 * type (outer none) from an absent value (inner none).
 */
#include "jsbridge/internal/js_data.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace JsData {

QJsonObject toObject(const QJsonValue &data)
{
    if (data.isObject())
        return data.toObject();
    if (data.isString()) {
        // Text that is not valid JSON gives a null document, which is no object, so it falls
        // through to the empty result.
        const QJsonDocument document = QJsonDocument::fromJson(data.toString().toUtf8());
        if (document.isObject())
            return document.object();
    }
    return {};
}

std::optional<std::optional<QString>> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

std::optional<std::optional<int>> integer(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<int>();
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting an out-of-range double to int is
    // undefined. 3.0 gives 3, while 3.5 and 3000000000 are refused.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return std::optional<int>(int(number));
}

}  // namespace JsData
