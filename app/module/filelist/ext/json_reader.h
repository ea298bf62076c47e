#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

/**
 * Reads the members of one decoded JSON object the way the NAS answers are read: text members
 * must be text when present (null counts as absent), integers are read tolerantly. A member of
 * another type marks the whole decoding as failed instead of throwing. Works on the variant form
 * the HTTP layer hands over, so rows are not converted back to JSON objects.
 */
class JsonReader
{
public:
    explicit JsonReader(QVariantMap object) : m_object(std::move(object)) {}
    explicit JsonReader(const QJsonObject &object) : m_object(object.toVariantMap()) {}

    std::optional<QString> text(const QString &key);
    std::optional<qint64> integer(const QString &key) const;
    // Strict integer: must be a JSON integer when present.
    std::optional<qint64> strictInteger(const QString &key);
    // Strict boolean: must be a JSON bool when present.
    std::optional<bool> boolean(const QString &key);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void fail(const QString &key, const char *expected);

    QVariantMap m_object;
    QString m_error;  // the first type error met, empty while all is well
};
