#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The arguments of the image pickers: the most images the user may pick.
struct ImageSelectedListReq
{
    std::optional<int> maxLimit;

    // None when "maxLimit" is there but not a whole number.
    static std::optional<ImageSelectedListReq> fromData(const QJsonValue &data);
    QString toString() const;
};

// One picked image as a page receives it; absent values are written as null.
struct ImageItem
{
    std::optional<QString> path;
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<qint64> size;
    std::optional<QString> base64;

    QJsonObject toJson() const;
};
