/*
 * Defines the module's logging category and turns a channel value into text for a log line.
 * redactedForLog passes the value through redact, which walks maps, hashes, lists and JSON object
 * text and masks entries by key name, then prints maps and lists as compact JSON.
 */
#include "nimvara/nas_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(lcNimvara, "nas.nimvara")

namespace nimvara {

namespace {

// Matches part of the key and ignores case, so "accessToken" and "tokenCode" both count as secret.
bool isSecretKey(const QString &key)
{
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("pwd")) || lower.contains(QLatin1String("password")) ||
           lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("secret"));
}

QVariant redact(const QVariant &value)
{
    switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            QVariantMap map = value.toMap();
            // A secret key's value is replaced whole, without descending, so even a map under
            // "token" becomes "***".
            for (auto it = map.begin(); it != map.end(); ++it)
                it.value() = isSecretKey(it.key()) ? QVariant(QStringLiteral("***")) : redact(it.value());
            return map;
        }
        case QMetaType::QVariantHash: {
            // Copying into a map lets the map branch do the masking and gives redactedForLog a
            // type it prints as JSON.
            QVariantMap map;
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
            return redact(map);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            QVariantList list = value.toList();
            for (auto &item : list) item = redact(item);
            return list;
        }
        case QMetaType::QString: {
            // A JSON text of an object may carry secrets too.
            const QString text = value.toString();
            if (text.startsWith(QLatin1Char('{'))) {
                // Parsed text comes back as a map, not as text, so a "body" holding {"pwd":"x"} as
                // a string is logged as the nested object {"pwd":"***"}.
                const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
                if (doc.isObject())
                    return redact(doc.object().toVariantMap());
            }
            return value;
        }
        default:
            return value;
    }
}

}  // namespace

QString redactedForLog(const QVariant &value)
{
    const QVariant clean = redact(value);
    if (clean.typeId() == QMetaType::QVariantMap)
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(clean.toMap())).toJson(QJsonDocument::Compact));
    if (clean.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromVariantList(clean.toList())).toJson(QJsonDocument::Compact));
    if (!clean.isValid() || clean.isNull())
        return QStringLiteral("null");
    return clean.toString();
}

}  // namespace nimvara
