/*
 * Turns an answer into a CommonNasResponse holding code, text and data, and back into a map for
 * the typed decoders. fromHttpResponse takes whichever JSON form is at hand to the matching
 * fromJson, and what cannot be read ends in failure(). Callers therefore get an envelope either
 * way and tell the outcome by errorCode.
 */
#include "module/filelist/http/nas_response.h"

#include "module/filelist/file_list_const/file_list_const.h"

#include "common/http/http_response.h"

namespace {
const QString kUndecodable = QStringLiteral("-10");
}

CommonNasResponse CommonNasResponse::fromJson(const QVariantMap &json)
{
    const QVariant msg = json.value(QStringLiteral("errorMsg"));
    const QVariant code = json.value(QStringLiteral("errorCode"));
    // Both fields must be real strings: toString() alone would turn a number 0 into "0", the
    // success code, and a missing key into an empty text.
    if (msg.typeId() != QMetaType::QString || code.typeId() != QMetaType::QString) {
        filePrint(QStringLiteral("Parse nasResponse from json fail"));
        return failure(kUndecodable);
    }
    CommonNasResponse r;
    r.errorMsg = msg.toString();
    r.errorCode = code.toString();
    r.data = json.value(QStringLiteral("data"));
    return r;
}

CommonNasResponse CommonNasResponse::fromJson(const QJsonObject &json)
{
    const QJsonValue msg = json.value(QLatin1String("errorMsg"));
    const QJsonValue code = json.value(QLatin1String("errorCode"));
    if (!msg.isString() || !code.isString()) {
        filePrint(QStringLiteral("Parse nasResponse from json fail"));
        return failure(kUndecodable);
    }
    CommonNasResponse r;
    r.errorMsg = msg.toString();
    r.errorCode = code.toString();
    r.data = HttpData::fromJson(json.value(QLatin1String("data")));
    return r;
}

CommonNasResponse CommonNasResponse::fromHttpResponse(const HttpResponse &response)
{
    if (response.isSuccess()) {
        // An object as it was parsed is read in place; a text holding one is decoded first.
        if (const QJsonValue *json = response.data.json(); json && json->isObject()) {
            const QJsonObject object = json->toObject();
            if (!object.isEmpty())
                return fromJson(object);
        } else if (const std::optional<QVariantMap> map = response.dataMap(); map && !map->isEmpty()) {
            return fromJson(*map);
        }
    }
    // Reached by failed requests and by successful ones whose body is not an object or is an empty
    // one. The HTTP code becomes errorCode, so a 404 gives "404" and an unreadable 200 gives
    // "200", which is not the "0" that parseOnSuccess decodes.
    return failure(QString::number(response.code), response.message);
}

CommonNasResponse CommonNasResponse::failure(QString code, std::optional<QString> message)
{
    CommonNasResponse r;
    r.errorCode = std::move(code);
    r.errorMsg = std::move(message);
    return r;
}

QVariantMap CommonNasResponse::toJson() const
{
    QVariantMap json;
    json.insert(QStringLiteral("errorCode"), errorCode);
    if (errorMsg)
        json.insert(QStringLiteral("errorMsg"), *errorMsg);
    // An invalid value leaves the key out, so a reader sees missing data instead of a stored null.
    if (data.isValid())
        json.insert(QStringLiteral("data"), data);
    return json;
}
