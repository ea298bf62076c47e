/*
 * Reads typed members from a decoded JSON map. A member of the wrong type gives no value, just
 * like a missing one, so ok() must be checked to tell the two apart.
 */
#include "module/filelist/ext/json_reader.h"

#include "module/filelist/file_list_const/file_list_const.h"

namespace {
bool absent(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}
}  // namespace

std::optional<QString> JsonReader::text(const QString &key)
{
    const QVariant v = m_object.value(key);
    if (absent(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::QString) {
        fail(key, "text");
        return std::nullopt;
    }
    return v.toString();
}

std::optional<qint64> JsonReader::integer(const QString &key) const
{
    // Does not call fail(), so a value that cannot be parsed leaves ok() unchanged.
    return safetyParseInt(m_object.value(key));
}

std::optional<qint64> JsonReader::strictInteger(const QString &key)
{
    const QVariant v = m_object.value(key);
    if (absent(v))
        return std::nullopt;
    // Text is turned away before parsing, so a quoted "12" is an error here, while integer()
    // passes it on to safetyParseInt().
    const std::optional<qint64> n = v.typeId() == QMetaType::QString ? std::nullopt : safetyParseInt(v);
    if (!n)
        fail(key, "an integer");
    return n;
}

std::optional<bool> JsonReader::boolean(const QString &key)
{
    const QVariant v = m_object.value(key);
    if (absent(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::Bool) {
        fail(key, "a boolean");
        return std::nullopt;
    }
    return v.toBool();
}

void JsonReader::fail(const QString &key, const char *expected)
{
    // Later errors do not replace the first. For the key "size" the message may read: type error:
    // "size" is not an integer.
    if (m_error.isEmpty())
        m_error = QStringLiteral("type error: \"%1\" is not %2").arg(key, QLatin1String(expected));
}
