// The SMB plug-in's progress events as the module reads them: JSON text, or a map whose numbers
// are any integer or double. A count past 64 bits, a fraction, an infinity or a category past
// 32 bits is refused, never converted (undefined) or cut (delivered to another listener).

#include "fuzz_support.h"

#include <core/internal/dunmora/dunmora.h>

#include <QJsonObject>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The first bytes of the input as a number of the kind the selector names.
QVariant numberFrom(unsigned selector, const uint8_t *data, size_t size)
{
    quint64 bits = 0;
    std::memcpy(&bits, data, std::min<size_t>(size, sizeof bits));
    switch (selector % 5) {
        case 0: {
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 1:
            return qint64(bits);
        case 2:
            return quint64(bits);
        case 3:
            return int(bits);
        default:
            return uint(bits);
    }
}

// The number the variant holds, as exactly as a long double can.
long double exact(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Double:
            return v.toDouble();
        case QMetaType::ULongLong:
        case QMetaType::UInt:
            return static_cast<long double>(v.toULongLong());
        default:
            return static_cast<long double>(v.toLongLong());
    }
}

void check(const TaskProgressNotification &n, const QVariantMap &map)
{
    if (n.isEmpty())
        return;
    const QVariantMap progress = map.value(QStringLiteral("progress")).toMap();
    if (n.bytes < 0 || n.total < 0)
        std::abort();
    // What was delivered is what was sent, not a converted or cut-down neighbour.
    if (!progress.isEmpty() && (exact(progress.value(QStringLiteral("bytes"))) != n.bytes ||
                                exact(progress.value(QStringLiteral("total"))) != n.total))
        std::abort();
    if (exact(map.value(QStringLiteral("category"))) != *n.category)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useScratchDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString problem;
    // The event as text: whatever JSON arrives.
    const QVariant decoded = fuzz::decoded(fuzz::bytes(data, size));
    if (decoded.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = decoded.toMap();
        TaskProgressNotification::fromJson(map, &problem);
    }

    // The event as a map of typed numbers: 1 selector byte and 8 bytes for each of three numbers.
    if (size < 25)
        return 0;
    const QVariant category = numberFrom(data[0], data + 1, 8);
    const QVariant bytes = numberFrom(data[0] / 5, data + 9, 8);
    const QVariant total = numberFrom(data[0] / 25, data + 17, 8);
    const QVariantMap map{
        {QStringLiteral("category"), category},
        {QStringLiteral("taskId"), QStringLiteral("t")},
        {QStringLiteral("progress"), QVariantMap{{QStringLiteral("bytes"), bytes}, {QStringLiteral("total"), total}}}};
    check(TaskProgressNotification::fromJson(map, &problem), map);
    return 0;
}
