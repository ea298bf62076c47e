#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Reading an action's "data": an object, or the JSON text of one; anything else reads as empty.
namespace JsData {
QJsonObject toObject(const QJsonValue &data);

// A field that must be text or absent (null counts as absent); outer none: the wrong type.
std::optional<std::optional<QString>> text(const QJsonObject &object, const QString &key);
// A field that must be a whole number or absent; outer none: the wrong type.
std::optional<std::optional<int>> integer(const QJsonObject &object, const QString &key);
}  // namespace JsData
