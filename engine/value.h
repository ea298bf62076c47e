#pragma once

#include <QVariant>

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

} // namespace engine
