#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The outcome of decoding one record: the value, or the first error met.
template <class T>
struct Decoded
{
    std::optional<T> value;
    QString error;

    bool ok() const { return value.has_value(); }
    static Decoded failure(QString why) { return {std::nullopt, std::move(why)}; }
};

/**
 * Reads typed fields of one decoded JSON map. A present value of another type, or a missing
 * required key, records the first error; later reads still answer (with empty values) so a
 * decoder can read every field and check ok() once at the end.
 */
class JsonFields
{
public:
    explicit JsonFields(const QVariantMap &map) : m_map(map) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QVariantMap &map() const { return m_map; }

    std::optional<QString> optString(const QString &key);
    QString reqString(const QString &key);
    std::optional<qint64> optInt(const QString &key);
    std::optional<bool> optBool(const QString &key);
    QVariantList reqList(const QString &key);
    std::optional<QVariantMap> optMap(const QString &key);
    QVariantMap reqMap(const QString &key);

    void fail(const QString &why);
    // A value present and not null.
    bool has(const QString &key) const;

    // An integer of any width, or a double with no fraction; none otherwise.
    static std::optional<qint64> asInt(const QVariant &value);

private:
    QVariantMap m_map;
    QString m_error;
};
