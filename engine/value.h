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

// The value when it is an integer that fits an int; none for any other value. A wider integer is
// never cut to its low 32 bits.
inline std::optional<int> intValue(const QVariant &value)
{
    if (!isIntegerValue(value))
        return std::nullopt;
    switch (value.typeId()) {
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort: {
            const qulonglong n = value.toULongLong();
            return n <= qulonglong(INT_MAX) ? std::optional<int>(int(n)) : std::nullopt;
        }
        default: {
            const qlonglong n = value.toLongLong();
            return n >= INT_MIN && n <= INT_MAX ? std::optional<int>(int(n)) : std::nullopt;
        }
    }
}

} // namespace engine
