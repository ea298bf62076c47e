/*
 * Converts image picker data between JSON and C++: the request's limit is read in, and a picked
 * image is written out with every key present.
 */
#include "jsbridge/internal/image_item.h"

#include "jsbridge/internal/js_data.h"

std::optional<ImageSelectedListReq> ImageSelectedListReq::fromData(const QJsonValue &data)
{
    // An empty outer result rejects the request; otherwise the inner value is kept, and it may
    // itself be empty, which toString() shows as null.
    const auto limit = JsData::integer(JsData::toObject(data), QStringLiteral("maxLimit"));
    if (!limit)
        return std::nullopt;
    return ImageSelectedListReq{*limit};
}

QString ImageSelectedListReq::toString() const
{
    return QStringLiteral("ImageSelectedListReq{maxLimit: %1}")
        .arg(maxLimit ? QString::number(*maxLimit) : QStringLiteral("null"));
}

QJsonObject ImageItem::toJson() const
{
    const auto text = [](const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
    QJsonObject object;
    object.insert(QStringLiteral("path"), text(path));
    object.insert(QStringLiteral("name"), text(name));
    object.insert(QStringLiteral("url"), text(url));
    // JSON numbers are handled as doubles here, so whole sizes stay exact up to 2^53.
    object.insert(QStringLiteral("size"), size ? QJsonValue(double(*size)) : QJsonValue());
    object.insert(QStringLiteral("base64"), text(base64));
    return object;
}
