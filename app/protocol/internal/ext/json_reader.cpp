/*
 * Reads typed members from one object held either as a variant map or as a JSON object, with
 * m_isJson choosing the source. The text, strictInteger and boolean readers return nullopt both
 * for an absent member and for one of the wrong type, but record an error only for the latter. A
 * caller therefore reads its members first and then asks ok() whether the object as a whole was
 * acceptable. The integer readers record nothing.
 */
#include "protocol/internal/ext/json_reader.h"

#include "protocol/file_list_const/file_list_const.h"

#include <QCborValue>

namespace {
bool absent(const QVariant &v)
{
    // A missing key gives an invalid variant and a JSON null a null one; both count as not sent.
    return !v.isValid() || v.isNull();
}

// safetyParseInt of the member's variant, without making the variant: a JSON integer, or text
// holding one; a fractional number, like anything else, is none.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    switch (v.type()) {
        case QJsonValue::Double: {
            // QJsonValue has one type for all numbers, so the CBOR form is used to tell integers
            // from fractions: 42 gives 42, 1.5 gives none.
            const QCborValue number = QCborValue::fromJsonValue(v);
            return number.isInteger() ? std::optional<qint64>(number.toInteger()) : std::nullopt;
        }
        case QJsonValue::String:
            return integerOfText(v.toString());
        default:
            return std::nullopt;
    }
}
}  // namespace

std::optional<qint64> integerOfText(QStringView text)
{
    if (!text.isEmpty() && text.size() <= 18) {
        qint64 n = 0;
        bool digits = true;
        // For "42", n goes 0, 4, 42. A sign, a space or any other character ends the loop and
        // leaves the text to Qt below, as do empty text and text longer than 18 characters.
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < u'0' || u > u'9') {
                digits = false;
                break;
            }
            n = n * 10 + (u - u'0');
        }
        if (digits)
            return n;
    }
    // Text that is no number or does not fit in 64 bits leaves ok false and gives none.
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

template <typename Key>
std::optional<QString> JsonReader::textAt(const Key &key)
{
    if (m_isJson) {
        // The same outcome as through the variant, read in place: no variant, no value copy.
        const auto it = m_json.constFind(key);
        if (it == m_json.constEnd())
            return std::nullopt;
        const QJsonValueConstRef v = *it;
        if (v.isString())
            return v.toString();
        if (!v.isNull() && !v.isUndefined())
            fail(QString(key), "text");
        return std::nullopt;
    }
    const QVariant v = m_object.value(QString(key));
    if (absent(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::QString) {
        fail(QString(key), "text");
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QString> JsonReader::text(const QString &key)
{
    return textAt(key);
}

std::optional<QString> JsonReader::text(QLatin1String key)
{
    return textAt(key);
}

std::optional<qint64> JsonReader::integer(const QString &key) const
{
    // An unreadable value gives nullopt without an error, so ok() stays true.
    return safetyParseInt(value(key));
}

std::optional<qint64> JsonReader::integer(QLatin1String key) const
{
    if (!m_isJson)
        return safetyParseInt(m_object.value(QString(key)));
    const auto it = m_json.constFind(key);
    if (it == m_json.constEnd())
        return std::nullopt;
    const QJsonValueConstRef v = *it;
    // Only a number is worth a value copy; text is read in place.
    if (v.isString())
        return integerOfText(v.toString());
    return v.isDouble() ? integerOf(QJsonValue(v)) : std::nullopt;
}

std::optional<qint64> JsonReader::strictInteger(const QString &key)
{
    const QVariant v = value(key);
    if (absent(v))
        return std::nullopt;
    // Text is refused before parsing, because safetyParseInt would accept it: the member "5" is an
    // error here but reads as 5 through integer().
    const std::optional<qint64> n = v.typeId() == QMetaType::QString ? std::nullopt : safetyParseInt(v);
    if (!n)
        fail(key, "an integer");
    return n;
}

std::optional<bool> JsonReader::boolean(const QString &key)
{
    const QVariant v = value(key);
    if (absent(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::Bool) {
        fail(key, "a boolean");
        return std::nullopt;
    }
    return v.toBool();
}

QVariant JsonReader::value(const QString &key) const
{
    // A key missing from either source comes out as an invalid variant, which absent() relies on.
    return m_isJson ? m_json.value(key).toVariant() : m_object.value(key);
}

void JsonReader::fail(const QString &key, const char *expected)
{
    // Later errors do not replace the first, so the message names the member that failed first.
    if (m_error.isEmpty())
        m_error = QStringLiteral("type error: \"%1\" is not %2").arg(key, QLatin1String(expected));
}
