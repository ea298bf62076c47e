#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// JSON object members in the order written; QJsonObject sorts its keys, but the NAS wire bodies
// and the file records' JSON forms keep the order of their definition.
using JsonMembers = QList<QPair<QString, QJsonValue>>;

// Compact JSON text of the members as one object, keys in list order.
QByteArray writeJsonObject(const JsonMembers &members);
