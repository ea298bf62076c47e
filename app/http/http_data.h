#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/**
 * The "data" of an answer. It reads like the QVariant of the JSON value, but an answer decoded
 * from JSON keeps the parsed value as it is and makes the QVariant only when it is first read as
 * one, so a decoder that reads the JSON itself (a listing of thousands of rows) never pays for
 * the variant tree. A value set by the client is a plain QVariant. Not thread-safe to read from
 * two threads at once (the variant is made on first read); answers live on the UI loop.
 */
class HttpData
{
public:
    HttpData() = default;
    HttpData(QVariant value) : m_variant(std::move(value)) {}  // NOLINT: reads like a QVariant
    static HttpData fromJson(QJsonValue value);
    // Data kept as the JSON text of an object or a list: bytes [begin, begin + size) of `owner`,
    // which the caller has checked to be one such value. It is parsed only when read as JSON or as
    // a QVariant, so a decoder that reads the text itself never pays for a tree.
    static HttpData fromJsonText(QByteArray owner, qsizetype begin, qsizetype size);

    // One member of an object kept as text: its raw key and where its value lies in jsonText().
    struct TextMember
    {
        QByteArrayView key;
        qsizetype begin = 0;
        qsizetype size = 0;
    };
    // The same for an object whose members were found as it was checked, so that readers of its
    // members need not pass over the text again.
    static HttpData fromJsonText(QByteArray owner, qsizetype begin, qsizetype size, QList<TextMember> members);

    HttpData &operator=(QVariant value)
    {
        m_json.reset();
        m_text.reset();
        m_variant = std::move(value);
        return *this;
    }

    // The parsed JSON value when the data came as JSON (text is parsed now), else null.
    const QJsonValue *json() const;
    // The JSON text when the data was kept as text (see fromJsonText), else none.
    std::optional<QByteArrayView> jsonText() const;
    // A value inside that text, as data of its own sharing the same bytes (offsets into jsonText()).
    HttpData jsonTextPart(qsizetype begin, qsizetype size) const;
    // The object's members in text order, when they were found as it was checked; else none.
    const QList<TextMember> *jsonTextMembers() const { return m_text && m_text->indexed ? &m_text->members : nullptr; }

    // The variant form: what QJsonValue::toVariant() gives for JSON (undefined: invalid).
    const QVariant &variant() const;
    operator const QVariant &() const { return variant(); }  // NOLINT: reads like a QVariant

    // QVariant's own readers. The type of a JSON object or list is told without converting it.
    int typeId() const;
    int userType() const { return typeId(); }
    QMetaType metaType() const { return QMetaType(typeId()); }
    bool isValid() const;
    bool isNull() const;
    template <typename T>
    bool canConvert() const
    {
        return variant().canConvert<T>();
    }
    template <typename T>
    T value() const
    {
        return variant().value<T>();
    }
    QString toString() const { return variant().toString(); }
    QByteArray toByteArray() const { return variant().toByteArray(); }
    QStringList toStringList() const { return variant().toStringList(); }
    QVariantMap toMap() const { return variant().toMap(); }
    QVariantList toList() const { return variant().toList(); }
    QVariantHash toHash() const { return variant().toHash(); }
    bool toBool() const { return variant().toBool(); }
    int toInt(bool *ok = nullptr) const { return variant().toInt(ok); }
    uint toUInt(bool *ok = nullptr) const { return variant().toUInt(ok); }
    qlonglong toLongLong(bool *ok = nullptr) const { return variant().toLongLong(ok); }
    qulonglong toULongLong(bool *ok = nullptr) const { return variant().toULongLong(ok); }
    double toDouble(bool *ok = nullptr) const { return variant().toDouble(ok); }

private:
    struct Text
    {
        QByteArray owner;
        qsizetype begin = 0;
        qsizetype size = 0;
        QList<TextMember> members;
        bool indexed = false;
    };

    std::optional<Text> m_text;
    mutable std::optional<QJsonValue> m_json;                // made from m_text on first read when unset
    mutable std::optional<QVariant> m_variant = QVariant();  // made from m_json on first read when unset
};
