/*
 * Reads a request's Range field into a byte range with inclusive ends and writes ranges back as
 * header text. QZVTRangeSpec::parse() classifies the field without knowing the resource; resolve()
 * then fits the result to the length. A range that no byte can satisfy comes back as the invalid
 * range, which the free functions recognise by the largest value at either end.
 */
#include "QZVideoTransformer/qzvt_data_range.h"

#include <QList>

QZVTDataRange QZVTDataRangeInvalid()
{
    return {};
}

QZVTDataRange QZVTMakeRange(qint64 start, qint64 end)
{
    return {start, end};
}

bool QZVTCheckDataRangeIsInvalid(const QZVTDataRange &range)
{
    constexpr qint64 kInvalid = std::numeric_limits<qint64>::max();
    return range.start == kInvalid || range.end == kInvalid;
}

qint64 QZVTGetLengthOfRange(const QZVTDataRange &range)
{
    if (QZVTCheckDataRangeIsInvalid(range))
        return 0;
    // Both ends count: 100-199 is 100 bytes and 0-0 is one.
    return range.end - range.start + 1;
}

QString QZVTGetHttpHeaderFieldValue(const QZVTDataRange &range)
{
    if (QZVTCheckDataRangeIsInvalid(range))
        return {};
    return QStringLiteral("bytes=%1-%2").arg(range.start).arg(range.end);
}

namespace {

// A run of decimal digits; one past 63 bits reads as the largest value, which lies beyond any
// resource (a first byte there is unsatisfiable, a last byte there means the end).
bool readNumber(const QByteArray &text, qint64 *out)
{
    if (text.isEmpty())
        return false;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits exactly, while an 8 gives kMax. Once there the value stays, but
        // later characters are still checked.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    *out = value;
    return true;
}

}  // namespace

QZVTRangeSpec QZVTRangeSpec::parse(const QByteArray &headerValue)
{
    QZVTRangeSpec spec;
    const QByteArray value = headerValue.trimmed();
    if (value.isEmpty())
        return spec;
    // Range units are case-insensitive.
    if (!value.left(6).toLower().startsWith("bytes=")) {
        spec.kind = Kind::Malformed;
        return spec;
    }
    const QByteArray set = value.mid(6).trimmed();
    if (set.contains(',')) {
        spec.kind = Kind::Multiple;
        return spec;
    }
    const int dash = set.indexOf('-');
    // The default from here on: only a form that reads completely replaces it.
    spec.kind = Kind::Malformed;
    if (dash < 0)
        return spec;
    const QByteArray first = set.left(dash).trimmed();
    const QByteArray last = set.mid(dash + 1).trimmed();
    qint64 a = 0;
    qint64 b = 0;
    if (first.isEmpty()) {
        if (readNumber(last, &b))
            spec = {Kind::Suffix, 0, b};
    } else if (readNumber(first, &a)) {
        // "bytes=9-5" fails the order check and stays Malformed, so it resolves to the whole
        // resource.
        if (last.isEmpty())
            spec = {Kind::From, a, 0};
        else if (readNumber(last, &b) && b >= a)
            spec = {Kind::FromTo, a, b};
    }
    return spec;
}

QZVTDataRange QZVTRangeSpec::resolve(qint64 length) const
{
    // A resource without bytes has no range; a negative length would make every end below wrap.
    if (length <= 0)
        return QZVTDataRangeInvalid();
    switch (kind) {
        case Kind::FromTo:
            if (first >= length)
                return QZVTDataRangeInvalid();
            // With 1000 bytes, 900-2000 becomes 900-999.
            return {first, qMin(last, length - 1)};
        case Kind::From:
            if (first >= length)
                return QZVTDataRangeInvalid();
            return {first, length - 1};
        case Kind::Suffix:
            if (last == 0)
                return QZVTDataRangeInvalid();
            // With 1000 bytes, a count of 300 gives 700-999, and a count of 5000 gives 0-999.
            return {qMax<qint64>(0, length - last), length - 1};
        case Kind::None:
        case Kind::Multiple:
        case Kind::Malformed:
            break;
    }
    return {0, length - 1};
}
