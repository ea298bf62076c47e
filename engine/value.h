#pragma once

#include <QVariant>

#include <climits>
#include <optional>

namespace engine {

// Whether a channel value holds an integer of any width (not a double, not text).
inline bool isIntegerValue(const QVariant &value)
{
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// The value when it is of an integer type and fits 64 signed bits; none for any other value.
inline std::optional<qint64> integerTypeValue(const QVariant &value)
{
    if (!isIntegerValue(value))
        return std::nullopt;
    switch (value.typeId()) {
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort: {
            const qulonglong n = value.toULongLong();
            return n <= qulonglong(LLONG_MAX) ? std::optional<qint64>(qint64(n)) : std::nullopt;
        }
        default:
            return value.toLongLong();
    }
}

// The value when it is an integer that fits an int; none for any other value. A wider integer is
// never cut to its low 32 bits.
inline std::optional<int> intValue(const QVariant &value)
{
    const std::optional<qint64> n = integerTypeValue(value);
    return n && *n >= INT_MIN && *n <= INT_MAX ? std::optional<int>(int(*n)) : std::nullopt;
}

// The value when it is an integer that fits 64 signed bits, or a double holding such an integer
// exactly (JSON numbers arrive as doubles); none for anything else. A double past 2^63, an
// unsigned value past 2^63 - 1, infinities and NaN are refused rather than converted, which would
// be undefined or would wrap.
inline std::optional<qint64> int64Value(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
        constexpr double kLimit = 9223372036854775808.0;
        if (!(d >= -kLimit && d < kLimit) || d != double(qint64(d)))
            return std::nullopt;
        return qint64(d);
    }
    return integerTypeValue(value);
}

}  // namespace engine
