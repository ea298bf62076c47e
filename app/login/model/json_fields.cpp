/*
 * Looks up typed values in a copied JSON map and remembers the first thing that went wrong. The
 * optional readers treat an absent or null key as plain none, while the required ones record it as
 * missing; both record a present value of the wrong type. Reads go on after an error, so the
 * caller must check ok() before using what it collected.
 */
#include "login/model/json_fields.h"

#include <engine/value.h>

#include <cmath>

// A key holding null counts as absent, which is why an optional reader gives none for it without
// an error and a required one reports it as missing.
bool JsonFields::has(const QString &key) const
{
    const auto it = m_map.constFind(key);
    return it != m_map.constEnd() && it->isValid() && !it->isNull();
}

// Later messages are dropped, so error() names the earliest problem in read order. An empty text
// would leave ok() true, so a reason must be given.
void JsonFields::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
}

std::optional<qint64> JsonFields::asInt(const QVariant &value)
{
    if (engine::isIntegerValue(value))
        return value.toLongLong();
    switch (value.typeId()) {
        case QMetaType::Double: {
            const double d = value.toDouble();
            // 2^63 itself is not representable; out of range is not a number here, and converting
            // it would be undefined.
            constexpr double kLimit = 9223372036854775808.0;
            // The lower bound is inclusive because -2^63 fits both types exactly; the upper one is
            // strict. 42.0 passes and gives 42, while 42.5 has floor 42 and is refused.
            if (std::isfinite(d) && std::floor(d) == d && d >= -kLimit && d < kLimit)
                return qint64(d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<QString> JsonFields::optString(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    const QVariant v = m_map.value(key);
    if (v.typeId() != QMetaType::QString) {
        fail(QStringLiteral("\"%1\" is not a text").arg(key));
        return std::nullopt;
    }
    return v.toString();
}

// Absence is handled here and the type check is left to optString(), so a number under the key
// gives an empty text and "is not a text", not "is missing".
QString JsonFields::reqString(const QString &key)
{
    if (!has(key)) {
        fail(QStringLiteral("\"%1\" is missing").arg(key));
        return {};
    }
    return optString(key).value_or(QString());
}

// Goes through asInt(), so 3.0 is taken as 3; a present value that asInt() refuses is recorded,
// unlike an absent one.
std::optional<qint64> JsonFields::optInt(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    const auto n = asInt(m_map.value(key));
    if (!n)
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    return n;
}

std::optional<bool> JsonFields::optBool(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    const QVariant v = m_map.value(key);
    if (v.typeId() != QMetaType::Bool) {
        fail(QStringLiteral("\"%1\" is not a truth value").arg(key));
        return std::nullopt;
    }
    return v.toBool();
}

QVariantList JsonFields::reqList(const QString &key)
{
    if (!has(key)) {
        fail(QStringLiteral("\"%1\" is missing").arg(key));
        return {};
    }
    const QVariant v = m_map.value(key);
    // A list made only of texts may arrive as a QStringList; toList() below turns it into the same
    // list of variants.
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) {
        fail(QStringLiteral("\"%1\" is not a list").arg(key));
        return {};
    }
    return v.toList();
}

std::optional<QVariantMap> JsonFields::optMap(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    const QVariant v = m_map.value(key);
    if (v.typeId() != QMetaType::QVariantMap) {
        fail(QStringLiteral("\"%1\" is not an object").arg(key));
        return std::nullopt;
    }
    return v.toMap();
}

QVariantMap JsonFields::reqMap(const QString &key)
{
    if (!has(key)) {
        fail(QStringLiteral("\"%1\" is missing").arg(key));
        return {};
    }
    return optMap(key).value_or(QVariantMap());
}
