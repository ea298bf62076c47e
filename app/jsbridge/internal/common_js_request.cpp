/*
 * Reads a page's message into its method, data and callback, and writes it back as text for the
 * log. Parsing is strict about the outer shape and the two text fields but passes data through
 * untouched, since each action judges its own arguments.
 */
#include "jsbridge/internal/common_js_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The outer optional tells whether the field is acceptable, the inner one whether it has a value:
// "callback": null gives a present outer and an empty inner, while "method": 5 gives an empty
// outer and makes parse() reject the whole message.
std::optional<std::optional<QString>> textField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}
}  // namespace

std::optional<CommonJsRequest> CommonJsRequest::parse(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto method = textField(object, QStringLiteral("method"));
    const auto callback = textField(object, QStringLiteral("callback"));
    if (!method || !callback)
        return std::nullopt;
    CommonJsRequest request;
    request.method = *method;
    request.callback = *callback;
    request.data = object.value(QStringLiteral("data"));
    return request;
}

QString CommonJsRequest::toJsonText() const
{
    QJsonObject object;
    object.insert(QStringLiteral("method"), method ? QJsonValue(*method) : QJsonValue());
    // Data is written as a string, not nested: {"a":1} becomes the text {"a":1} with its quotes
    // escaped, the number 5 becomes "5", and missing data becomes empty text.
    QString dataText;
    if (data.isObject())
        dataText = QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
    else if (data.isArray())
        dataText = QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
    else if (!data.isUndefined())
        dataText = data.toVariant().toString();
    object.insert(QStringLiteral("data"), dataText);
    object.insert(QStringLiteral("callback"), callback ? QJsonValue(*callback) : QJsonValue());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
