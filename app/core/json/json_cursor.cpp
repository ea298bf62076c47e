/*
 * Reads JSON text in one forward pass from m_at to m_end without building a document. A caller
 * opens a container with beginObject or beginArray, steps through it with nextKey or nextElement,
 * and after a true answer reads or skips one value. The scan functions check the grammar and move
 * m_at; the read functions convert what was passed. Failure is sticky: fail sets m_failed and
 * moves m_at to the end, so later calls find nothing to read. It can also mean valid JSON outside
 * the limits kept here, such as an escaped key or a very long number.
 */
#include "core/json/json_cursor.h"

#include <cstring>

namespace {
// Numbers with more digits or a longer exponent are left to Qt: they may round or overflow there.
constexpr int kMaxMantissaDigits = 30;
constexpr int kMaxExponentDigits = 2;
constexpr int kMaxIntegerDigits = 18;  // cannot overflow a qint64

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at `p` (which must have 6 bytes), or -1.
int escapedUnit(const char *p)
{
    if (p[0] != '\\' || p[1] != 'u')
        return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

inline const char *afterSpace(const char *at, const char *end)
{
    while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
    return at;
}

// The first byte from `at` that a string scan must look at: a quote, a backslash, a control
// character or a non-ASCII byte. Plain ASCII is passed over eight bytes at a time.
inline const char *nextSpecial(const char *at, const char *end)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    while (end - at >= 8) {
        quint64 w;
        std::memcpy(&w, at, 8);
        const quint64 quote = w ^ (ones * '"');
        const quint64 slash = w ^ (ones * '\\');
        // A byte is flagged when it is zero in `quote` or `slash`, below 0x20, or has its top bit.
        const quint64 flagged = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w) | w;
        // Subtracting 1 from a zero byte sets its top bit: a quote gives 0x22 ^ 0x22 = 0, then
        // 0xff. The borrow can reach the neighbouring byte, so the mask tells that the word holds
        // a special byte but not which one. The loop below finds it, and also covers the last
        // bytes that do not fill a word.
        if (flagged & highs)
            break;
        at += 8;
    }
    while (at < end) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            return at;
        ++at;
    }
    return at;
}

bool isNonCharacter(char32_t c)
{
    // The second test catches the last two code points of each plane: 0x1ffff & 0xfffe is 0xfffe.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Length of the well-formed UTF-8 sequence of a non-ASCII character at `p`, or 0. Overlong forms,
// surrogates, values past U+10FFFF and noncharacters are refused.
int utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = *p;
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E4 B8 AD goes from 4 to 0x138 to 0x4e2d.
        c = (c << 6) | (p[i] & 0x3F);
    }
    // least catches the overlong forms that the lead byte does not rule out: E0 80 80 decodes to
    // 0, below 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || isNonCharacter(c))
        return 0;
    return length;
}
// Past a run of three-byte characters whose lead byte (E1..EC, EE) rules out overlong forms,
// surrogates and noncharacters, so only the continuation bytes need a look. Chinese names are such
// runs: they are passed without the general check of each character.
inline const char *afterPlainThreeByteRun(const char *at, const char *end)
{
    auto p = reinterpret_cast<const unsigned char *>(at);
    const auto stop = reinterpret_cast<const unsigned char *>(end);
    // E0 can begin an overlong form, ED a surrogate and EF a noncharacter such as U+FFFE, so the
    // run stops at them and scanString hands that character to utf8Length.
    while (stop - p >= 3 && ((p[0] >= 0xE1 && p[0] <= 0xEC) || p[0] == 0xEE) && (p[1] & 0xC0) == 0x80 &&
           (p[2] & 0xC0) == 0x80)
        p += 3;
    return reinterpret_cast<const char *>(p);
}
}  // namespace

bool JsonCursor::fail()
{
    // With m_at at the end, the bounds checks in the scanning code stop as well. The false result
    // lets callers fail and return in one statement.
    m_failed = true;
    m_at = m_end;
    return false;
}

void JsonCursor::skipSpace()
{
    m_at = afterSpace(m_at, m_end);
}

bool JsonCursor::expect(char c)
{
    if (m_at >= m_end || *m_at != c)
        return fail();
    ++m_at;
    return true;
}

// Names the next value by its first byte without consuming it; a word such as "tru" passes here
// and is refused by scanLiteral. At the end of the text the answer is none without setting
// m_failed, while a byte that starts no value is a failure.
JsonCursor::Kind JsonCursor::peek()
{
    skipSpace();
    if (m_failed || m_at >= m_end)
        return Kind::none;
    switch (*m_at) {
        case '{':
            return Kind::object;
        case '[':
            return Kind::array;
        case '"':
            return Kind::string;
        case 't':
        case 'f':
            return Kind::boolean;
        case 'n':
            return Kind::null;
        default:
            if (*m_at == '-' || isDigit(*m_at))
                return Kind::number;
            fail();
            return Kind::none;
    }
}

bool JsonCursor::atEnd()
{
    skipSpace();
    // fail also leaves m_at at the end, so m_failed is what tells a complete read from a refused
    // one.
    return !m_failed && m_at >= m_end;
}

bool JsonCursor::beginObject()
{
    skipSpace();
    return !m_failed && expect('{');
}

// Moves past the next key and its colon, leaving m_at before the value. first must be true for the
// first call on an object and is cleared here. False means either the closing brace or a failure,
// which m_failed tells apart. key is a view into the input, not a copy.
bool JsonCursor::nextKey(bool &first, QByteArrayView &key)
{
    skipSpace();
    if (m_failed || m_at >= m_end)
        return fail();
    if (*m_at == '}') {
        ++m_at;
        return false;
    }
    if (!first) {
        if (!expect(','))
            return false;
        skipSpace();
    }
    first = false;
    bool escaped = false;
    // A quote is required after a comma, so {"a":1,} fails on the brace.
    if (m_at >= m_end || *m_at != '"' || !scanString(key, escaped))
        return fail();
    if (escaped)  // an escaped key may spell a wanted one; left to the general parser
        return fail();
    skipSpace();
    return expect(':');
}

bool JsonCursor::beginArray()
{
    skipSpace();
    return !m_failed && expect('[');
}

bool JsonCursor::nextElement(bool &first)
{
    skipSpace();
    if (m_failed || m_at >= m_end)
        return fail();
    if (*m_at == ']') {
        ++m_at;
        return false;
    }
    if (!first && !expect(','))
        return false;
    // A comma may have been passed, but the value is not looked at: in [1,] it is peek or
    // skipValue that then refuses the bracket.
    first = false;
    return true;
}

// Expects m_at on the opening quote and checks the string while passing it. raw is the text
// between the quotes with its escapes still in place, and escaped tells whether decodeString has
// to translate them.
bool JsonCursor::scanString(QByteArrayView &raw, bool &escaped)
{
    ++m_at;  // the opening quote
    const char *start = m_at;
    escaped = false;
    while (m_at < m_end) {
        m_at = nextSpecial(m_at, m_end);
        if (m_at >= m_end)
            break;
        const unsigned char c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            raw = QByteArrayView(start, m_at - start);
            ++m_at;
            return true;
        }
        if (c < 0x20)
            return fail();
        if (c == '\\') {
            escaped = true;
            if (m_end - m_at < 2)
                return fail();
            switch (m_at[1]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    m_at += 2;
                    continue;
                case 'u':
                    break;
                default:
                    return fail();
            }
            if (m_end - m_at < 6)
                return fail();
            const int unit = escapedUnit(m_at);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return fail();
            m_at += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Only a pair makes a character; a lone half is left to the general parser.
                if (m_end - m_at < 6)
                    return fail();
                const int low = escapedUnit(m_at);
                // The first comparison also catches the -1 of a malformed escape.
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail();
                m_at += 6;
            }
            continue;
        }
        if (c < 0x80) {
            ++m_at;
            continue;
        }
        if (const char *after = afterPlainThreeByteRun(m_at, m_end); after != m_at) {
            m_at = after;
            continue;
        }
        const int length =
            utf8Length(reinterpret_cast<const unsigned char *>(m_at), reinterpret_cast<const unsigned char *>(m_end));
        if (length == 0)
            return fail();
        m_at += length;
    }
    return fail();
}

// Passes a number without converting it. integral turns false at a point or an exponent, so
// readInteger refuses 1.0 and 1e3.
bool JsonCursor::scanNumber(bool &integral)
{
    integral = true;
    if (*m_at == '-')
        ++m_at;
    int digits = 0;
    // A leading zero ends the integer part: in 01 the 1 stays unread, and the check for a comma, a
    // closing mark or the end then refuses it.
    if (m_at < m_end && *m_at == '0') {
        ++m_at;
        digits = 1;
    } else {
        while (m_at < m_end && isDigit(*m_at)) {
            ++m_at;
            ++digits;
        }
    }
    if (digits == 0)
        return fail();
    if (m_at < m_end && *m_at == '.') {
        integral = false;
        ++m_at;
        int fraction = 0;
        while (m_at < m_end && isDigit(*m_at)) {
            ++m_at;
            ++fraction;
        }
        if (fraction == 0)
            return fail();
        digits += fraction;
    }
    if (digits > kMaxMantissaDigits)
        return fail();
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        integral = false;
        ++m_at;
        if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
            ++m_at;
        int exponent = 0;
        while (m_at < m_end && isDigit(*m_at)) {
            ++m_at;
            ++exponent;
        }
        // The length of the exponent counts, not its value: 1e99 is accepted, 1e100 and 1e005 are
        // refused.
        if (exponent == 0 || exponent > kMaxExponentDigits)
            return fail();
    }
    return true;
}

bool JsonCursor::scanLiteral(const char *word, qsizetype size)
{
    if (m_end - m_at < size || std::memcmp(m_at, word, size_t(size)) != 0)
        return fail();
    m_at += size;
    return true;
}

bool JsonCursor::scanScalar()
{
    switch (*m_at) {
        case '"': {
            QByteArrayView raw;
            bool escaped = false;
            return scanString(raw, escaped);
        }
        case 't':
            return scanLiteral("true", 4);
        case 'f':
            return scanLiteral("false", 5);
        case 'n':
            return scanLiteral("null", 4);
        default: {
            if (*m_at != '-' && !isDigit(*m_at))
                return fail();
            bool integral = false;
            return scanNumber(integral);
        }
    }
}

bool JsonCursor::readRawString(QByteArrayView &raw, bool &escaped)
{
    if (peek() != Kind::string)
        return fail();
    return scanString(raw, escaped);
}

bool JsonCursor::readString(QString &out)
{
    QByteArrayView raw;
    bool escaped = false;
    return readRawString(raw, escaped) && decodeString(raw, escaped, out);
}

bool JsonCursor::decodeString(QByteArrayView raw, bool escaped, QString &out)
{
    if (!escaped) {
        out = QString::fromUtf8(raw);
        return true;
    }
    // The text was checked when it was scanned: escapes are whole and surrogates come in pairs.
    out.clear();
    // An upper bound for the result: neither a UTF-8 character nor an escape yields more UTF-16
    // units than it has bytes.
    out.reserve(raw.size());
    const char *p = raw.data();
    const char *end = p + raw.size();
    while (p < end) {
        const char *run = p;
        while (p < end && *p != '\\') ++p;
        if (p > run)
            out += QString::fromUtf8(run, p - run);
        if (p >= end)
            break;
        if (end - p < 2)
            return false;
        switch (p[1]) {
            case 'b':
                out += QLatin1Char('\b');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'u': {
                const int unit = end - p >= 6 ? escapedUnit(p) : -1;
                if (unit < 0)
                    return false;
                // Units are appended one at a time; the two halves of a pair end up side by side
                // and form one character in UTF-16.
                out += QChar(char16_t(unit));
                p += 6;
                continue;
            }
            default:  // '"', '\\', '/'
                out += QLatin1Char(p[1]);
                break;
        }
        p += 2;
    }
    return true;
}

std::optional<qint64> JsonCursor::readInteger()
{
    if (peek() != Kind::number)
        return fail(), std::nullopt;
    const char *start = m_at;
    bool integral = false;
    if (!scanNumber(integral))
        return std::nullopt;
    const bool negative = *start == '-';
    const char *digit = start + (negative ? 1 : 0);
    // The sign is not counted. 18 digits reach at most 999999999999999999, below the qint64
    // maximum of 9223372036854775807, so the loop below cannot overflow.
    if (!integral || m_at - digit > kMaxIntegerDigits)
        return fail(), std::nullopt;
    qint64 n = 0;
    for (; digit < m_at; ++digit) n = n * 10 + (*digit - '0');
    return negative ? -n : n;
}

std::optional<bool> JsonCursor::readBoolean()
{
    if (peek() != Kind::boolean)
        return fail(), std::nullopt;
    // peek saw just the first letter; scanLiteral checks the whole word before a value is
    // returned.
    if (*m_at == 't')
        return scanLiteral("true", 4) ? std::optional<bool>(true) : std::nullopt;
    return scanLiteral("false", 5) ? std::optional<bool>(false) : std::nullopt;
}

bool JsonCursor::readNull()
{
    if (peek() != Kind::null)
        return fail();
    return scanLiteral("null", 4);
}

// Passes one whole value and checks its grammar, with two nested loops in place of recursion: the
// outer one takes a scalar or opens a container, the inner one handles what follows a finished
// value. In {"a":[1,2]} the brace makes depth 1 and the bracket depth 2; after the 2 the closing
// marks bring it back to 0, which ends the skip.
bool JsonCursor::skipValue()
{
    // Open containers live in a bit mask (set: object), so no nesting can grow the stack.
    static_assert(kMaxDepth <= 64);
    quint64 objects = 0;
    int depth = 0;
    // Unlike nextKey, this accepts an escaped key, since the spelling does not matter for a
    // skipped member.
    const auto memberKey = [this] {
        skipSpace();
        QByteArrayView key;
        bool escaped = false;
        if (m_at >= m_end || *m_at != '"' || !scanString(key, escaped))
            return fail();
        skipSpace();
        return expect(':');
    };
    if (m_failed)
        return false;
    for (;;) {
        skipSpace();
        if (m_at >= m_end)
            return fail();
        const char open = *m_at;
        bool opened = false;
        if (open == '{' || open == '[') {
            ++m_at;
            skipSpace();
            if (m_at >= m_end)
                return fail();
            // An empty container is a finished value: it is closed here and takes no level of
            // depth.
            if (*m_at == (open == '{' ? '}' : ']')) {
                ++m_at;
            } else {
                if (depth == kMaxDepth)
                    return fail();
                const quint64 bit = quint64(1) << depth;
                // An array's bit is cleared explicitly, because an object closed earlier at the
                // same depth may have left it set.
                objects = open == '{' ? objects | bit : objects & ~bit;
                ++depth;
                if (open == '{' && !memberKey())
                    return false;
                opened = true;
            }
        } else if (!scanScalar()) {
            return false;
        }
        if (opened)
            continue;
        // After a value: close what ends here, or go on to the next member or element.
        for (;;) {
            if (depth == 0)
                return true;
            skipSpace();
            if (m_at >= m_end)
                return fail();
            // Bit depth - 1 belongs to the innermost open container and decides which closing mark
            // fits and whether a key must follow a comma.
            const bool object = (objects >> (depth - 1)) & 1;
            const char c = *m_at++;
            if (c == ',') {
                if (object && !memberKey())
                    return false;
                // Back to the outer loop, which requires a value, so [1,] fails in scanScalar.
                break;
            }
            if (c != (object ? '}' : ']'))
                return fail();
            --depth;
        }
    }
}
