/*
 * Builds the replies sent to a page's callback and turns them into JSON text by hand. The
 * factories fill in code, message and data, and the error replies go through error(), which sets
 * data to null. toJsonText() joins the three parts, using valueText() for the message and the
 * data.
 */
#include "jsbridge/internal/js_callback_response.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString valueText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A scalar through a one-element array, so strings are escaped as JSON escapes them.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts the array's brackets off again: the text a"b is wrapped as ["a\"b"] and comes back as
    // "a\"b", quotes included.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
}  // namespace

JsCallbackResponse JsCallbackResponse::build200(const QJsonValue &data)
{
    return {200, QStringLiteral("Success"), data};
}

JsCallbackResponse JsCallbackResponse::build400()
{
    return error(400, QStringLiteral("Illegal args"));
}

JsCallbackResponse JsCallbackResponse::build404()
{
    return error(404, QStringLiteral("UnImplement method"));
}

JsCallbackResponse JsCallbackResponse::buildDef()
{
    return error(500, QStringLiteral("Unknown error"));
}

JsCallbackResponse JsCallbackResponse::error(int code, const QString &message)
{
    return {code, message, QJsonValue::Null};
}

QString JsCallbackResponse::toJsonText() const
{
    // Joined as text because QJsonObject writes its keys sorted, which would put data before
    // message.
    return QStringLiteral("{\"code\":") + QString::number(code) + QStringLiteral(",\"message\":") + valueText(message) +
           QStringLiteral(",\"data\":") + valueText(data.isUndefined() ? QJsonValue(QJsonValue::Null) : data) +
           QLatin1Char('}');
}

QString JsCallbackResponse::toString() const
{
    return QStringLiteral("jsCallback::Simple(%1, %2)").arg(code).arg(message);
}
