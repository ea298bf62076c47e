#include "http/internal/http_answer_reader.h"

#include <QHash>

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string_view>

namespace {
// Where `needle` first occurs in `hay` at or after `from`, or -1. Qt's own search sets up a
// general matcher on every call, which costs more than the short scans of a head.
qsizetype find(QByteArrayView hay, std::string_view needle, qsizetype from = 0)
{
    const size_t at = std::string_view(hay.data(), size_t(hay.size())).find(needle, size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

qsizetype find(QByteArrayView hay, char c, qsizetype from = 0)
{
    if (from >= hay.size())
        return -1;
    const void *at = std::memchr(hay.data() + from, c, size_t(hay.size() - from));
    return at ? qsizetype(static_cast<const char *>(at) - hay.data()) : -1;
}

bool hasToken(QByteArrayView value, QByteArrayView token)
{
    for (qsizetype from = 0; from <= value.size();) {
        qsizetype comma = find(value, ',', from);
        if (comma < 0)
            comma = value.size();
        if (value.sliced(from, comma - from).trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
        from = comma + 1;
    }
    return false;
}

// A chunk size: hexadecimal digits only, small enough to add to a count without overflow.
bool chunkSize(QByteArrayView text, qint64 *size)
{
    if (text.isEmpty() || text.size() > 15)
        return false;
    qint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + digit;
    }
    *size = value;
    return true;
}

// A decimal length: digits only (no sign, no space within), small enough to add to a count.
bool decimalLength(QByteArrayView text, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Heads with more names than this merge repeated names through an index rather than a scan.
constexpr qsizetype kScanMergeUpTo = 16;

// A kept body of unknown length starts with this much room, and doubles it when it is full.
constexpr qsizetype kFirstRoom = 16 * 1024;

enum class Coding { none, gzip, deflate, unknown };

// The content coding of a body from its Content-Encoding (repeated headers arrive joined): none,
// gzip or deflate; unknown for any other, and for more than one, which the client never asks for.
Coding contentCoding(QByteArrayView value)
{
    Coding coding = Coding::none;
    for (qsizetype from = 0; from <= value.size();) {
        qsizetype comma = find(value, ',', from);
        if (comma < 0)
            comma = value.size();
        const QByteArrayView token = value.sliced(from, comma - from).trimmed();
        from = comma + 1;
        if (token.isEmpty() || token.compare("identity", Qt::CaseInsensitive) == 0)
            continue;
        if (coding != Coding::none)
            return Coding::unknown;
        if (token.compare("gzip", Qt::CaseInsensitive) == 0 || token.compare("x-gzip", Qt::CaseInsensitive) == 0)
            coding = Coding::gzip;
        else if (token.compare("deflate", Qt::CaseInsensitive) == 0)
            coding = Coding::deflate;
        else
            return Coding::unknown;
    }
    return coding;
}
}  // namespace

// Streaming gzip / deflate decoder of an encoded answer body.
struct HttpAnswerReader::Inflater
{
    z_stream z{};
    bool ok = false;
    // gzip: members may follow one another, each a stream of its own.
    bool gzip = false;
    // The stream, or the gzip member read last, came to its end.
    bool ended = false;
    // "deflate": zlib framing, or raw deflate from servers that send that, told apart by the
    // first two bytes (a zlib header or not) once both are in, however the body was cut.
    bool started = false;
    char lead[2] = {};
    int leadSize = 0;
    qint64 in = 0;
    qint64 out = 0;

    // The coded stream came to its end, or none of it came at all (an empty body).
    bool whole() const { return ended || (in == 0 && leadSize == 0); }

    explicit Inflater(bool isDeflate) : gzip(!isDeflate)
    {
        ok = true;
        if (gzip)
            start(16 + MAX_WBITS);
    }
    // Bytes follow the end of a stream: they must begin another gzip member.
    bool nextMember()
    {
        if (!gzip || inflateReset(&z) != Z_OK)
            return false;
        ended = false;
        return true;
    }
    bool start(int windowBits)
    {
        started = true;
        ok = inflateInit2(&z, windowBits) == Z_OK;
        return ok;
    }
    ~Inflater()
    {
        if (ok && started)
            inflateEnd(&z);
    }
};

HttpAnswerReader::HttpAnswerReader() = default;
HttpAnswerReader::~HttpAnswerReader() = default;

QByteArray HttpAnswerReader::header(QByteArrayView name) const
{
    for (const auto &[lowerName, value] : m_headers)
        if (lowerName.size() == name.size() && QByteArrayView(lowerName).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpAnswerReader::fail(Error error)
{
    m_state = State::failed;
    m_error = error;
    m_pending.clear();
    return false;
}

bool HttpAnswerReader::feed(const char *data, qsizetype size)
{
    qsizetype at = 0;
    while (at < size) {
        const char *from = data + at;
        const qsizetype left = size - at;
        qsizetype used = 0;
        switch (m_state) {
            case State::done:
                m_excess += left;
                return true;
            case State::failed:
                return true;
            case State::head:
                used = takeHead(from, left);
                break;
            case State::body:
                if (m_framing == Framing::untilClose) {
                    used = left;
                    if (!deliver(from, left))
                        return true;
                    break;
                }
                used = qsizetype(qMin<qint64>(m_remaining, left));
                if (!deliver(from, used))
                    return true;
                m_remaining -= used;
                if (m_remaining == 0 && !endBody())
                    return true;
                break;
            case State::chunkLine:
                used = takeChunkLine(from, left);
                break;
            case State::chunkData:
                used = qsizetype(qMin<qint64>(m_remaining, left));
                if (!deliver(from, used))
                    return true;
                m_remaining -= used;
                if (m_remaining == 0)
                    m_state = State::chunkEnd;
                break;
            case State::chunkEnd:
                // CRLF (or a bare LF) after the chunk's data, maybe split between reads.
                used = 1;
                if (*from == '\r' && !m_sawCr) {
                    m_sawCr = true;
                } else if (*from == '\n') {
                    m_sawCr = false;
                    m_state = State::chunkLine;
                } else {
                    fail(Error::protocol);
                    return true;
                }
                break;
            case State::trailers:
                used = takeTrailer(from, left);
                break;
        }
        if (used < 0)
            return true;
        at += used;
    }
    return isFinished();
}

bool HttpAnswerReader::endOfInput()
{
    if (m_state == State::body && m_framing == Framing::untilClose)
        endBody();
    return isComplete();
}

bool HttpAnswerReader::endBody()
{
    // The framing ended the body; a coded one is whole only once its own stream ended too.
    if (m_inflater && !m_inflater->whole())
        return fail(Error::cut);
    m_state = State::done;
    return true;
}

qsizetype HttpAnswerReader::takeHead(const char *data, qsizetype size)
{
    const qsizetype budget = kMaxHeadBytes - m_headBytes;
    const QByteArrayView bytes(data, size);
    // A head ends with an empty line: a line feed right after the one before it, or after a
    // carriage return that follows it (CRLF CRLF, LF LF, LF CRLF), as curl and nginx read it.
    // Each line feed is looked at once, with the two bytes before it, which may be of the last read.
    const auto byteAt = [&](qsizetype i) {
        if (i >= 0)
            return data[i];
        const qsizetype p = m_pending.size() + i;
        return p >= 0 ? m_pending.at(p) : '\0';
    };
    qsizetype endInData = -1;
    for (qsizetype lf = find(bytes, '\n'); lf >= 0; lf = find(bytes, '\n', lf + 1)) {
        const char previous = byteAt(lf - 1);
        if (previous == '\n' || (previous == '\r' && byteAt(lf - 2) == '\n')) {
            endInData = lf + 1;
            break;
        }
    }
    if (endInData < 0) {
        if (m_pending.size() + size > budget)
            return fail(Error::headTooLarge), -1;
        m_pending.append(data, size);
        return size;
    }
    const qsizetype headSize = m_pending.size() + endInData;
    if (headSize > budget)
        return fail(Error::headTooLarge), -1;
    // The head goes to the parser with its empty line, which it passes over.
    bool ok = false;
    if (m_pending.isEmpty()) {
        ok = parseHead(bytes.first(endInData));
    } else {
        m_pending.append(data, endInData);
        ok = parseHead(m_pending);
        m_pending.clear();
    }
    if (!ok)
        return -1;
    m_headBytes += headSize;
    return endInData;
}

bool HttpAnswerReader::parseHead(QByteArrayView head)
{
    // Read in place: an answer head is a handful of short lines, and copying each of them (and
    // each name and value) cost more than the rest of a small exchange.
    const qsizetype end = head.size();
    qsizetype lineEnd = find(head, '\n');
    const QByteArrayView statusLine = head.first(lineEnd < 0 ? end : lineEnd).trimmed();
    if (!statusLine.startsWith("HTTP/1."))
        return fail(Error::protocol);
    const qsizetype codeAt = find(statusLine, ' ');
    if (codeAt < 0)
        return fail(Error::protocol);
    const qsizetype reasonAt = find(statusLine, ' ', codeAt + 1);
    bool ok = false;
    m_status = statusLine.sliced(codeAt + 1, (reasonAt < 0 ? statusLine.size() : reasonAt) - codeAt - 1).toInt(&ok);
    if (!ok || m_status < 100 || m_status > 999)
        return fail(Error::protocol);
    m_reason = reasonAt < 0 ? QString() : QString::fromLatin1(statusLine.sliced(reasonAt + 1));
    const bool http10 = statusLine.startsWith("HTTP/1.0");
    m_keepAlive = !http10;
    m_headers.clear();
    m_headers.reserve(8);
    // Built once a head has many names: a scan per name would cost quadratic time.
    QHash<QByteArray, qsizetype> index;
    while (lineEnd >= 0) {
        const qsizetype from = lineEnd + 1;
        lineEnd = find(head, '\n', from);
        const QByteArrayView line = head.sliced(from, (lineEnd < 0 ? end : lineEnd) - from).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = find(line, ':');
        if (colon <= 0)
            return fail(Error::protocol);
        // Kept in lower case: every reader looks names up that way.
        QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        qsizetype same = -1;
        if (m_headers.size() <= kScanMergeUpTo) {
            for (qsizetype i = 0; i < m_headers.size(); ++i) {
                if (m_headers[i].first == name) {
                    same = i;
                    break;
                }
            }
        } else {
            if (index.isEmpty()) {
                index.reserve(m_headers.size() * 2);
                for (qsizetype i = 0; i < m_headers.size(); ++i) index.insert(m_headers[i].first, i);
            }
            same = index.value(name, -1);
        }
        if (same >= 0) {
            QByteArray &joined = m_headers[same].second;
            joined += ", ";
            joined += value;
            continue;
        }
        if (!index.isEmpty())
            index.insert(name, m_headers.size());
        m_headers.append({std::move(name), value.toByteArray()});
    }
    // An interim answer (100 Continue, 102 Processing) comes before the real one.
    if (m_status < 200) {
        m_headers.clear();
        return true;
    }
    m_haveHead = true;
    const QByteArray connection = header("connection");
    if (hasToken(connection, "close"))
        m_keepAlive = false;
    else if (http10 && hasToken(connection, "keep-alive"))
        m_keepAlive = true;

    const QByteArray length = header("content-length");
    const QByteArray coding = header("transfer-encoding");
    if (m_status == 204 || m_status == 304) {
        m_framing = Framing::none;
    } else if (!coding.isEmpty()) {
        // Chunked is the one transfer coding read: under any other (gzip, compress) the body would
        // pass through still coded, and a value that names none ("chunked" and a NUL) would leave
        // it to run until the connection ends.
        if (QByteArrayView(coding).compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(Error::protocol);
        m_framing = Framing::chunked;
    } else if (!length.isEmpty()) {
        // Repeated lengths arrive joined; each is digits alone, and they must all agree.
        const QByteArrayView lengths(length);
        qsizetype from = 0;
        for (bool first = true; from <= lengths.size(); first = false) {
            qsizetype comma = find(lengths, ',', from);
            if (comma < 0)
                comma = lengths.size();
            qint64 value = 0;
            if (!decimalLength(lengths.sliced(from, comma - from).trimmed(), &value) ||
                (!first && value != m_remaining))
                return fail(Error::protocol);
            m_remaining = value;
            from = comma + 1;
        }
        m_framing = m_remaining > 0 ? Framing::length : Framing::none;
    } else {
        m_framing = Framing::untilClose;
        m_keepAlive = false;
    }
    if (m_framing != Framing::none) {
        // A coding it cannot read (br, compress), or a stack of them, would pass the body on still
        // coded: to the caller as the answer, or into a downloaded file.
        const Coding coding = contentCoding(header("content-encoding"));
        if (coding == Coding::unknown)
            return fail(Error::protocol);
        if (coding != Coding::none) {
            m_inflater = std::make_unique<Inflater>(coding == Coding::deflate);
            if (!m_inflater->ok)
                return fail(Error::protocol);
        } else if (m_framing == Framing::length && m_bodyLimit >= 0 && m_remaining > m_bodyLimit) {
            // Announced larger than it may be: refused before a byte of it is read.
            return fail(Error::bodyTooLarge);
        } else if (m_framing == Framing::length && m_bodyLimit >= 0 && !m_sink) {
            // Kept in memory: room for all of it now, so it never moves while it arrives.
            reserveBody(qsizetype(m_remaining));
        }
    }
    switch (m_framing) {
        case Framing::none:
            m_state = State::done;
            break;
        case Framing::chunked:
            m_state = State::chunkLine;
            break;
        case Framing::length:
        case Framing::untilClose:
            m_state = State::body;
            break;
    }
    return true;
}

qsizetype HttpAnswerReader::takeLine(const char *data, qsizetype size, qsizetype maxLength, QByteArrayView *line)
{
    const qsizetype lf = find(QByteArrayView(data, size), '\n');
    if (lf < 0) {
        if (m_pending.size() + size > maxLength)
            return -1;
        m_pending.append(data, size);
        *line = QByteArrayView();
        return size;
    }
    if (m_pending.size() + lf + 1 > maxLength)
        return -1;
    if (m_pending.isEmpty()) {
        *line = QByteArrayView(data, lf + 1);
    } else {
        m_pending.append(data, lf + 1);
        *line = m_pending;
    }
    return lf + 1;
}

qsizetype HttpAnswerReader::takeChunkLine(const char *data, qsizetype size)
{
    QByteArrayView line;
    const qsizetype used = takeLine(data, size, kMaxChunkLine, &line);
    if (used < 0)
        return fail(Error::protocol), -1;
    if (line.isEmpty())
        return used;
    QByteArrayView text = line.chopped(1);
    if (const qsizetype ext = find(text, ';'); ext >= 0)
        text = text.first(ext);
    qint64 size64 = 0;
    const bool ok = chunkSize(text.trimmed(), &size64);
    m_pending.clear();
    if (!ok)
        return fail(Error::protocol), -1;
    m_remaining = size64;
    m_state = size64 > 0 ? State::chunkData : State::trailers;
    return used;
}

qsizetype HttpAnswerReader::takeTrailer(const char *data, qsizetype size)
{
    // Trailers count with the heads; they are read past, never kept.
    QByteArrayView line;
    // The bytes of the line gathered so far are already counted.
    const qsizetype used = takeLine(data, size, kMaxHeadBytes - m_headBytes + m_pending.size(), &line);
    if (used < 0)
        return fail(Error::headTooLarge), -1;
    m_headBytes += used;
    if (line.isEmpty())
        return used;
    const bool last = line.trimmed().isEmpty();
    m_pending.clear();
    if (last && !endBody())
        return -1;
    return used;
}

bool HttpAnswerReader::deliver(const char *data, qsizetype size)
{
    if (size <= 0)
        return true;
    if (!m_inflater)
        return emitBody(data, size);
    Inflater &inf = *m_inflater;
    // After the end of a stream only another gzip member may come.
    if (inf.ended && !inf.nextMember())
        return fail(Error::protocol);
    if (!inf.started) {
        while (inf.leadSize < 2 && size > 0) {
            inf.lead[inf.leadSize++] = *data++;
            --size;
        }
        if (inf.leadSize < 2)
            return true;
        const auto cmf = uchar(inf.lead[0]);
        const auto flg = uchar(inf.lead[1]);
        const bool zlib = (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
        if (!inf.start(zlib ? MAX_WBITS : -MAX_WBITS))
            return fail(Error::protocol);
        const char lead[2] = {inf.lead[0], inf.lead[1]};
        if (!inflateBytes(lead, 2))
            return false;
        // A stream can end within its first two bytes ("\x03\x00" is a whole empty one): what
        // follows them is after its end.
        if (inf.ended && size > 0 && !inf.nextMember())
            return fail(Error::protocol);
    }
    return inflateBytes(data, size);
}

bool HttpAnswerReader::inflateBytes(const char *data, qsizetype size)
{
    Inflater &inf = *m_inflater;
    if (size <= 0 || inf.ended)
        return true;
    char out[64 * 1024];
    inf.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    inf.z.avail_in = uInt(size);
    inf.in += size;
    for (;;) {
        inf.z.next_out = reinterpret_cast<Bytef *>(out);
        inf.z.avail_out = sizeof out;
        const int rc = inflate(&inf.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return fail(Error::protocol);
        inf.ended = rc == Z_STREAM_END;
        const qsizetype produced = qsizetype(sizeof out - inf.z.avail_out);
        inf.out += produced;
        if (!m_sink && inf.out > kInflateCheckAfter && inf.out > kMaxRatio * inf.in)
            return fail(Error::bodyTooLarge);
        if (produced > 0 && !emitBody(out, produced))
            return false;
        if (inf.ended) {
            if (inf.z.avail_in == 0)
                break;
            // More bytes after the end: the next gzip member, or nothing the body may hold.
            if (!inf.nextMember())
                return fail(Error::protocol);
            continue;
        }
        // Done once the input is used up and zlib holds no more output, or it can go no further.
        if (rc == Z_BUF_ERROR || (inf.z.avail_in == 0 && inf.z.avail_out > 0))
            break;
    }
    return true;
}

bool HttpAnswerReader::emitBody(const char *data, qsizetype size)
{
    if (m_bodyLimit >= 0 && size > m_bodyLimit - m_bodyBytes)
        return fail(Error::bodyTooLarge);
    m_bodyBytes += size;
    if (!m_sink) {
        reserveBody(size);
        m_body.append(data, size);
        m_copied += size;
        return true;
    }
    if (!m_sink(data, size))
        return fail(Error::stopped);
    return true;
}

void HttpAnswerReader::reserveBody(qsizetype more)
{
    const qsizetype size = m_body.size();
    if (m_body.capacity() - size >= more)
        return;
    // Doubling: a body of unknown length moves O(log n) times, n bytes in all; never past the limit.
    qint64 grown = qMax<qint64>(qint64(size) + more, qMax<qint64>(2 * qint64(m_body.capacity()), kFirstRoom));
    if (m_bodyLimit >= 0)
        grown = qMin(grown, qMax(m_bodyLimit, qint64(size) + more));
    m_copied += size;
    m_body.reserve(qsizetype(grown));
}

char *HttpAnswerReader::bodyRoom(qsizetype *room)
{
    *room = 0;
    if (m_sink || m_inflater || m_roomAt >= 0)
        return nullptr;
    qint64 left = 0;
    if (m_state == State::body)
        left = m_framing == Framing::untilClose ? std::numeric_limits<qint64>::max() : m_remaining;
    else if (m_state == State::chunkData)
        left = m_remaining;
    if (m_bodyLimit >= 0)
        left = qMin(left, m_bodyLimit - m_bodyBytes);
    // At the limit the next byte is fed, and fails there.
    if (left <= 0)
        return nullptr;
    const qsizetype size = m_body.size();
    if (m_body.capacity() == size)
        reserveBody(qsizetype(qMin<qint64>(left, kFirstRoom)));
    const qsizetype n = qsizetype(qMin<qint64>(left, m_body.capacity() - size));
    m_roomAt = size;
    m_body.resize(size + n);
    *room = n;
    return m_body.data() + size;
}

bool HttpAnswerReader::bodyArrived(qsizetype size)
{
    if (m_roomAt < 0)
        return isFinished();
    m_body.resize(m_roomAt + qMax<qsizetype>(0, size));
    m_roomAt = -1;
    if (size <= 0)
        return isFinished();
    m_bodyBytes += size;
    if (m_state == State::chunkData) {
        m_remaining -= size;
        if (m_remaining == 0)
            m_state = State::chunkEnd;
    } else if (m_framing == Framing::length) {
        m_remaining -= size;
        if (m_remaining == 0)
            endBody();
    }
    return isFinished();
}
