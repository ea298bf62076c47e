#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

// A byte range of a resource with inclusive ends; both ends at the largest value mean "invalid".
struct QZVTDataRange
{
    qint64 start = std::numeric_limits<qint64>::max();
    qint64 end = std::numeric_limits<qint64>::max();

    friend bool operator==(const QZVTDataRange &, const QZVTDataRange &) = default;
};

QZVTDataRange QZVTDataRangeInvalid();
QZVTDataRange QZVTMakeRange(qint64 start, qint64 end);
bool QZVTCheckDataRangeIsInvalid(const QZVTDataRange &range);
// 0 for the invalid range, else end - start + 1.
qint64 QZVTGetLengthOfRange(const QZVTDataRange &range);
// "bytes=<start>-<end>", or "" for the invalid range.
QString QZVTGetHttpHeaderFieldValue(const QZVTDataRange &range);

/**
 * What a request's "Range" field asks for, read as RFC 7233 reads it. Only one range of the
 * "bytes" unit is served; anything else is reported as such so the server can answer it.
 */
struct QZVTRangeSpec
{
    enum class Kind {
        None,       // no usable field: the whole resource
        FromTo,     // bytes=first-last
        From,       // bytes=first-
        Suffix,     // bytes=-count
        Multiple,   // several ranges: served as the whole resource
        Malformed,  // not a byte range at all: ignored, the whole resource
    };
    Kind kind = Kind::None;
    qint64 first = 0;
    qint64 last = 0;  // last byte for FromTo, the count for Suffix

    static QZVTRangeSpec parse(const QByteArray &headerValue);

    // The bytes of a resource of `length` bytes this asks for; the invalid range when no byte of
    // it lies inside the resource (answered 416), and always for a length of 0 or less.
    QZVTDataRange resolve(qint64 length) const;
    // Whether the answer is a partial one (206) rather than the whole resource (200).
    bool isPartial() const { return kind == Kind::FromTo || kind == Kind::From || kind == Kind::Suffix; }
};

// One range of one source, as it travels from the HTTP answer to the sources.
struct QZVTDataRequest
{
    QString resourceId;
    QString url;  // the source as rebuilt from the proxy address
    QZVTDataRange range;
};
