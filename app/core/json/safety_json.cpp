/*
 * Turns loosely typed values into a map or a list: a value already of that shape is converted
 * directly, text is decoded as JSON and the result goes through the same checks again, and
 * anything else gives none.
 */
#include "core/json/safety_json.h"

#include "core/logger/log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash ||
           value.typeId() == QMetaType::QJsonObject;
}

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ||
           value.typeId() == QMetaType::QJsonArray;
}
}  // namespace

std::optional<QVariant> safetyDecode(const QString &text)
{
    // Wrapping in a one-element array lets scalars (numbers, texts, true, null) decode too; the
    // grammar only accepts the wrap when the text is exactly one JSON value.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // The count catches text that parses only thanks to the wrap: 1,2 becomes [1,2] with two
    // elements and empty text becomes [] with none, so both fail although the parser reports no
    // error.
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1)
        return doc.array().first().toVariant();
    const QString reason =
        error.error == QJsonParseError::NoError ? QStringLiteral("not a single JSON value") : error.errorString();
    Log::shared().info(QStringLiteral("nasJsBridge"),
                       QStringLiteral("Decode ") + text + QStringLiteral(" failed for the reason"), reason,
                       QStringLiteral("safetyDecode"));
    return std::nullopt;
}

std::optional<QVariantMap> safetyParseMap(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (isMap(value))
        return value.toMap();
    if (isText(value)) {
        const auto decoded = safetyDecode(value.toString());
        if (!decoded)
            return std::nullopt;
        // A JSON string may itself hold JSON: "{}" with its quotes decodes to the text {} and then
        // to an empty map. Each such pass strips a pair of quotes, so the recursion ends.
        return safetyParseMap(*decoded);
    }
    return std::nullopt;
}

std::optional<QVariantList> safetyParseList(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (isList(value))
        return value.toList();
    if (isText(value)) {
        const auto decoded = safetyDecode(value.toString());
        if (!decoded)
            return std::nullopt;
        return safetyParseList(*decoded);
    }
    // A decoded map, number or null ends here without a log line, since the decoding itself
    // succeeded.
    return std::nullopt;
}
