#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>

#include <optional>

// QString::toLongLong of the text; plain digits (the NAS's usual form, 18 of them cannot overflow)
// are read directly, anything else by Qt, so both give the same numbers.
std::optional<qint64> integerOfText(QStringView text);

/**
 * Reads the members of one decoded JSON object the way the NAS answers are read: text members
 * must be text when present (null counts as absent), integers are read tolerantly. A member of
 * another type marks the whole decoding as failed instead of throwing. Works on the variant form
 * the HTTP layer hands over, or straight on a parsed JSON object (each member read is made a
 * variant, the object as a whole never is), with the same results.
 */
class JsonReader
{
public:
    explicit JsonReader(QVariantMap object) : m_object(std::move(object)) {}
    explicit JsonReader(QJsonObject object) : m_json(std::move(object)), m_isJson(true) {}

    std::optional<QString> text(const QString &key);
    std::optional<qint64> integer(const QString &key) const;
    // The same; a Latin-1 key is found faster in a JSON object (listings read it per row).
    std::optional<QString> text(QLatin1String key);
    std::optional<qint64> integer(QLatin1String key) const;
    // Strict integer: must be a JSON integer when present.
    std::optional<qint64> strictInteger(const QString &key);
    // Strict boolean: must be a JSON bool when present.
    std::optional<bool> boolean(const QString &key);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void fail(const QString &key, const char *expected);
    QVariant value(const QString &key) const;
    template <typename Key>
    std::optional<QString> textAt(const Key &key);

    QVariantMap m_object;
    QJsonObject m_json;
    bool m_isJson = false;  // members are read from m_json, else from m_object
    QString m_error;        // the first type error met, empty while all is well
};

// The writing side: an absent member is written as null.
template <typename T>
QJsonValue jsonOrNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}
