#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// JSON object text whose keys keep the given order (QJsonObject would sort them).
inline QString orderedJson(const QList<QPair<QString, QJsonValue>> &members)
{
    QString out = QStringLiteral("{");
    for (int i = 0; i < members.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        // An array of one value gives the value's JSON text, escaped as JSON escapes it.
        const auto encode = [](const QJsonValue &v) {
            const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
            return QString::fromUtf8(a.mid(1, a.size() - 2));
        };
        out += encode(members.at(i).first) + QLatin1Char(':') + encode(members.at(i).second);
    }
    return out + QLatin1Char('}');
}
