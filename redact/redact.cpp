#include "redact/redact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_view_literals;

namespace {
const QString kMask = QStringLiteral("***");

// Levels of percent-encoding (and of escapes in keys) read through. A run still encoded below
// that is masked whole: what it holds cannot be seen, so it cannot be shown.
constexpr int kMaxDepth = 8;

bool isQuoteOrBackslash(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'\\';
}

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isAsciiLetterOrDigit(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Characters that show nothing: they can sit inside a key without changing how it reads.
bool isInvisible(char32_t c)
{
    return c >= 0x80 && (u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                         u_charType(UChar32(c)) == U_FORMAT_CHAR);
}

// The code point at `i` and its length in code units (a lone surrogate is a character of its own).
char32_t codePointAt(QStringView s, qsizetype i, int *units)
{
    const char16_t u = s.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(u, s.at(i + 1).unicode());
    }
    *units = 1;
    return u;
}

int wideKeyUnits(QStringView s, qsizetype i)
{
    int units = 1;
    const char32_t c = codePointAt(s, i, &units);
    return QChar::isLetterOrNumber(c) || isInvisible(c) ? units : 0;
}

// How many code units the key character at `i` takes, 0 when there is none there. Key characters
// are letters, digits, "_", "-" and invisible characters (dropped when the key is read, so they
// cannot hide one).
inline int keyUnits(QStringView s, qsizetype i)
{
    const char16_t u = s.at(i).unicode();
    if (u < 0x80)
        return isAsciiLetterOrDigit(u) || u == '_' || u == '-' ? 1 : 0;
    return wideKeyUnits(s, i);
}

// What a key names, read from its letters and digits folded to one case: invisible characters
// dropped, any other character a separator between its words (so "access.token", "user token",
// "X-Auth-Token " and "password\0" all read as what they name).
struct KeyInfo
{
    bool secret = false;     // values under it are secrets
    bool wholeLine = false;  // a cookie or an authorization, whose later members are secrets too
    bool scheme = false;     // ends in "bearer" or "basic": credentials follow after blanks
    bool digest = false;     // ends in "digest": credential parameters follow
    bool spaced = false;     // ends in a password word: the next word may be the password
    bool names = false;      // "key" or "name", whose value may name a secret
    bool value = false;      // "value"
};

// Whether a word (letters and digits between separators) names a secret standing alone: "pass",
// "pwd", "sign", "signature", "sig" ("x-amz-signature"), or a word ending in "密码" ("登录密码",
// not "密码箱").
bool isSecretWord(std::u16string_view w)
{
    return w == u"pass"sv || w == u"pwd"sv || w == u"sign"sv || w == u"signature"sv || w == u"sig"sv ||
           w.ends_with(u"\u5bc6\u7801"sv);
}

// Every header that carries a secret, as sent. The key rules below read most of them already;
// the crash intake's key header names no secret word.
const QList<QByteArray> &secretHeaderNames()
{
    static const QList<QByteArray> names{"Authorization",  "Proxy-Authorization", "Cookie",
                                         "X-NAS-SDKTOKEN", "accessToken",         "X-Nas-Crash-Auth"};
    return names;
}

// Whether `folded` (letters and digits, folded to one case) reads as this header's name.
bool readsAsHeader(std::u16string_view folded, const QByteArray &name)
{
    size_t at = 0;
    for (const char c : name) {
        if (!isAsciiLetterOrDigit(char16_t(c)))
            continue;
        if (at >= folded.size() || folded[at] != char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c))
            return false;
        ++at;
    }
    return at == folded.size();
}

KeyInfo readKey(QStringView key)
{
    char16_t small[96];
    std::u16string large;
    char16_t *buf = small;
    if (key.size() * 2 > qsizetype(std::size(small))) {
        large.resize(size_t(key.size()) * 2);
        buf = large.data();
    }
    qsizetype n = 0;
    qsizetype word = 0;  // where the current word starts in buf
    bool asciiWord = false;
    bool alone = false;
    const auto endWord = [&] {
        if (n > word)
            alone = alone || isSecretWord(std::u16string_view(buf + word, size_t(n - word)));
        word = n;
    };
    for (qsizetype i = 0; i < key.size();) {
        const char16_t u = key.at(i).unicode();
        if (u < 0x80) {
            ++i;
            if (!isAsciiLetterOrDigit(u)) {
                endWord();
                continue;
            }
            if (!asciiWord)
                endWord();  // a change of script starts a word ("名sign" holds "sign")
            asciiWord = true;
            buf[n++] = u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
            continue;
        }
        int units = 1;
        const char32_t c = codePointAt(key, i, &units);
        i += units;
        if (isInvisible(c))
            continue;
        if (!QChar::isLetterOrNumber(c)) {
            endWord();
            continue;
        }
        if (asciiWord)
            endWord();
        asciiWord = false;
        const char32_t folded = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(folded)) {
            buf[n++] = QChar::highSurrogate(folded);
            buf[n++] = QChar::lowSurrogate(folded);
        } else {
            buf[n++] = char16_t(folded);
        }
    }
    endWord();
    const std::u16string_view k(buf, size_t(n));
    KeyInfo info;
    if (n < 2)
        return info;
    // Any key naming one of these, anywhere in it: userToken, nas_token, tokenCode, sessionId,
    // apiKey. One read, each word tried only where its first letter stands.
    bool named = false;
    for (size_t j = 0; j + 5 <= size_t(n); ++j) {
        const std::u16string_view at = k.substr(j);
        switch (at.front()) {
            case u't':
                named = named || at.starts_with(u"token"sv) || at.starts_with(u"ticket"sv);
                break;
            case u'p':
                named = named || at.starts_with(u"password"sv) || at.starts_with(u"passwd"sv) ||
                        at.starts_with(u"passphrase"sv);
                break;
            case u's':
                named = named || at.starts_with(u"secret"sv) || at.starts_with(u"sessionid"sv);
                break;
            case u'a':
                if (at.starts_with(u"authorization"sv)) {
                    named = true;
                    info.wholeLine = true;
                }
                named = named || at.starts_with(u"authcode"sv) || at.starts_with(u"apikey"sv);
                break;
            case u'c':
                if (at.starts_with(u"cookie"sv)) {
                    named = true;
                    info.wholeLine = true;
                }
                break;
            default:
                break;
        }
    }
    for (const QByteArray &header : secretHeaderNames()) named = named || readsAsHeader(k, header);
    info.secret = named || alone || k.ends_with(u"pwd"sv);
    info.scheme = k.ends_with(u"bearer"sv) || k.ends_with(u"basic"sv);
    info.digest = k.ends_with(u"digest"sv);
    info.spaced = k.ends_with(u"password"sv) || k.ends_with(u"passwd"sv) || k.ends_with(u"pwd"sv) ||
                  k.ends_with(u"passphrase"sv) || k.ends_with(u"\u5bc6\u7801"sv);
    info.names = k == u"key"sv || k == u"name"sv;
    info.value = k == u"value"sv;
    return info;
}

int hexValue(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The end of the run of key characters that starts at `i`.
qsizetype keyRunEnd(QStringView s, qsizetype i)
{
    int units = 0;
    while (i < s.size() && (units = keyUnits(s, i)) > 0) i += units;
    return i;
}

// Whether a JSON escape at `i` ("\u0000", after any run of backslashes) stands for a character
// that a key may end with but that was left escaped; the position after it, or -1.
qsizetype afterKeptEscape(QStringView s, qsizetype i)
{
    qsizetype j = i;
    while (j < s.size() && s.at(j) == u'\\') ++j;
    if (j == i || j + 5 > s.size() || s.at(j) != u'u')
        return -1;
    for (qsizetype k = j + 1; k < j + 5; ++k) {
        if (hexValue(s.at(k).unicode()) < 0)
            return -1;
    }
    return j + 5;
}

// From `i`: quotes, backslashes, blanks, controls, invisible characters and characters left
// escaped, then ":" or "=", then blanks. The position after them, or -1.
qsizetype afterSeparator(QStringView s, qsizetype i)
{
    while (i < s.size()) {
        const char16_t c = s.at(i).unicode();
        if (c == u':' || c == u'=')
            break;
        if (c == u'\\') {
            const qsizetype kept = afterKeptEscape(s, i);
            i = kept >= 0 ? kept : i + 1;
            continue;
        }
        int units = 1;
        if (!(isQuoteOrBackslash(c) || c <= 0x20 || (c >= 0x80 && isInvisible(codePointAt(s, i, &units)))))
            return -1;
        i += units;
    }
    if (i >= s.size())
        return -1;
    ++i;
    while (i < s.size() && isAsciiSpace(s.at(i).unicode())) ++i;
    return i;
}

// From `i`, just after a "key" or "name" member's name: its value naming a secret key, then the
// "value" member and its separator ({"key": "token", "value": ...}). The position after, or -1.
qsizetype afterNamedValue(QStringView s, qsizetype i)
{
    i = afterSeparator(s, i);
    if (i < 0)
        return -1;
    while (i < s.size() && isQuoteOrBackslash(s.at(i).unicode())) ++i;
    const qsizetype key = i;
    i = keyRunEnd(s, i);
    if (!readKey(s.mid(key, i - key)).secret)
        return -1;
    while (i < s.size() && isQuoteOrBackslash(s.at(i).unicode())) ++i;
    while (i < s.size() && isAsciiSpace(s.at(i).unicode())) ++i;
    if (i >= s.size() || s.at(i) != u',')
        return -1;
    ++i;
    while (i < s.size() && isAsciiSpace(s.at(i).unicode())) ++i;
    while (i < s.size() && isQuoteOrBackslash(s.at(i).unicode())) ++i;
    const qsizetype name = i;
    i = keyRunEnd(s, i);
    if (!readKey(s.mid(name, i - name)).value)
        return -1;
    return afterSeparator(s, i);
}

bool isSchemeCharacter(char16_t u)
{
    return isAsciiLetterOrDigit(u) || u == '+' || u == '.' || u == '-';
}

bool isLetter(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A user name that cannot be mistaken for anything else: kept before a masked password.
bool isPlainUser(QStringView user)
{
    return std::none_of(user.begin(), user.end(), [](QChar c) {
        return isAsciiSpace(c.unicode()) || c == u'/' || c == u'@' || c == u':' || c == u'?' || c == u'#';
    });
}

bool isMemberNameCharacter(char16_t u, bool percent)
{
    return isAsciiLetterOrDigit(u) || u == '_' || u == '.' || u == '-' || (percent && u == '%');
}

// "&name=" at `i` (just after the "&") starts the next member of a query.
bool startsQueryMember(QStringView s, qsizetype i)
{
    qsizetype j = i;
    while (j < s.size() && isMemberNameCharacter(s.at(j).unicode(), true)) ++j;
    return j > i && j < s.size() && s.at(j) == u'=';
}

// Blanks, then a name (quoted or not), then ":" or "=" at `i` (just after a "," or ";") start the
// next member of a map or a header.
bool startsMapMember(QStringView s, qsizetype i)
{
    const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    qsizetype j = i;
    while (j < s.size() && isAsciiSpace(s.at(j).unicode())) ++j;
    if (j == i)
        return false;
    if (j < s.size() && isQuote(s.at(j)))
        ++j;
    const qsizetype name = j;
    while (j < s.size() && isMemberNameCharacter(s.at(j).unicode(), false)) ++j;
    if (j == name)
        return false;
    if (j < s.size() && isQuote(s.at(j)))
        ++j;
    while (j < s.size() && isAsciiSpace(s.at(j).unicode())) ++j;
    return j < s.size() && (s.at(j) == u':' || s.at(j) == u'=');
}

// Where an unquoted value that starts at `from` ends; -1 when it holds nothing to mask. It runs to
// the end of the line, a closing "}" or "]", or a separator that starts the next member: "&name="
// in a query, ", name:" or "; name=" in maps and headers. Any other "&", "," or ";" is part of the
// value, so a password holding one is masked whole; values with spaces are masked whole too. It
// ends on its last character that is neither blank nor a separator. A whole-line value (a cookie
// or an authorization, whose later members are secrets too) runs to the end of the line.
qsizetype plainEnd(QStringView s, qsizetype from, bool wholeLine)
{
    qsizetype last = -1;
    for (qsizetype i = from; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\r' || c == u'\n')
            break;
        const bool separator = c == u'&' || c == u',' || c == u';';
        if (!wholeLine) {
            if (c == u'}' || c == u']')
                break;
            if (c == u'&' && startsQueryMember(s, i + 1))
                break;
            if (c != u'&' && separator && startsMapMember(s, i + 1))
                break;
        }
        if (!isAsciiSpace(c) && (wholeLine || !separator))
            last = i;
    }
    return last < 0 ? -1 : last + 1;
}

// Where a quoted value that starts at `from` (just after its opening quote) ends: its closing
// quote, or the end of the text for a value cut before it. Escapes are skipped, so an escaped
// quote does not end it.
qsizetype quotedEnd(QStringView s, qsizetype from, QChar quote)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\')
            ++i;
        else if (c == quote)
            return i;
    }
    return s.size();
}

// A character that ends a value or its line where it stands: written as an escape, it stays one.
bool endsValue(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == '"' || c == '\'' || c == '\\' || c == '}' || c == ']' ||
           c == 0x2028 || c == 0x2029;
}

// Appends to `outAt` where each of the characters [from, to) of the input, copied as written, stands
// in the output, the first at `outFrom`.
void mapCopied(std::vector<qsizetype> *outAt, qsizetype from, qsizetype to, qsizetype outFrom)
{
    if (!outAt)
        return;
    for (qsizetype k = from; k < to; ++k) outAt->push_back(outFrom + (k - from));
}

// JSON escapes ("pass\u0077ord", "uploadToken\u003d...", "smb:\/\/u:p@h"), also escaped once more
// inside a JSON text, read as the characters they stand for, so a body cut before it parses is
// masked like a whole one. Escapes of characters that end a value stay as written. False when
// there was none to read. `outAt`, when given, gets for each input character (and the end) where
// it stands in the output: the characters of an escape all stand at the one it reads as.
bool unescapeJson(QStringView in, QString &out, std::vector<qsizetype> *outAt = nullptr)
{
    qsizetype at = 0;
    for (qsizetype i = in.indexOf(u'\\'); i >= 0 && i < in.size(); i = in.indexOf(u'\\', i)) {
        qsizetype j = i;
        while (j < in.size() && in.at(j) == u'\\') ++j;  // a run is read whole, so it costs one pass
        char16_t c = 0;
        qsizetype after = j;
        if (j < in.size() && in.at(j) == u'/') {
            c = u'/';
            after = j + 1;
        } else if (j + 5 <= in.size() && in.at(j) == u'u') {
            int value = 0;
            for (qsizetype k = j + 1; k < j + 5 && value >= 0; ++k) {
                const int h = hexValue(in.at(k).unicode());
                value = h < 0 ? -1 : value * 16 + h;
            }
            if (value >= 0 && !QChar::isSurrogate(char32_t(value)) && !endsValue(char32_t(value))) {
                c = char16_t(value);
                after = j + 5;
            }
        }
        if (c == 0) {
            i = j;
            continue;
        }
        if (at == 0) {
            out.reserve(in.size());
            if (outAt)
                outAt->reserve(size_t(in.size()) + 1);
        }
        mapCopied(outAt, at, i, out.size());
        out += in.mid(at, i - at);
        if (outAt)
            outAt->insert(outAt->end(), size_t(after - i), out.size());
        out += QChar(c);
        at = i = after;
    }
    if (at == 0)
        return false;
    mapCopied(outAt, at, in.size(), out.size());
    out += in.mid(at);
    if (outAt)
        outAt->push_back(out.size());
    return true;
}

// One level of percent-decoding, of well-formed escapes only. Escapes of characters that would
// end a value (line breaks and other controls, quotes, backslash, "}" and "]") stay as written, so
// decoding never cuts a secret in two.
QString decodeOnce(QStringView run)
{
    QByteArray bytes;
    bytes.reserve(run.size());
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (run.at(i) == u'%' && i + 2 < run.size() && hexValue(run.at(i + 1).unicode()) >= 0 &&
            hexValue(run.at(i + 2).unicode()) >= 0) {
            const auto b = uchar(hexValue(run.at(i + 1).unicode()) * 16 + hexValue(run.at(i + 2).unicode()));
            // Bytes from 0x80 on are parts of UTF-8 sequences, not characters of their own.
            if (b >= 0x80 || !endsValue(b)) {
                bytes.append(char(b));
                i += 2;
                continue;
            }
        }
        bytes.append(run.mid(i, 1).toUtf8());
    }
    return QString::fromUtf8(bytes);
}

bool isRunCharacter(QChar c)
{
    return !c.isSpace() && c != u'"' && c != u'\'' && c != u'<' && c != u'>';
}

QString maskText(QStringView input, int depth, bool cutAtEnd);

// Finds every secret of a text in one read per rule, as ranges of the text, and writes the masked
// text once. Rules never read another rule's output, so masking by one cannot hide a secret from
// another: the union of what they mask is masked.
class TextMasker
{
public:
    TextMasker(QStringView text, int depth, bool cutAtEnd) : m_s(text), m_depth(depth), m_cutAtEnd(cutAtEnd) {}

    // Finds what every rule masks; `address`: the text is an address, whose query values of secret
    // keys are masked too.
    void find(bool address)
    {
        credentials();
        keys();
        if (address)
            queryValues();
        encodedRuns();
    }

    // Masks [start, end) as well (found in another reading of the same text).
    void addMask(qsizetype start, qsizetype end) { mask(start, end); }

    // The ranges the masked text replaces: masks, and encoded runs written otherwise than as they
    // stand.
    std::vector<std::pair<qsizetype, qsizetype>> replacedRanges()
    {
        mergeMasks();
        std::vector<std::pair<qsizetype, qsizetype>> out;
        forEachGroup([&](qsizetype start, qsizetype end, size_t firstMask, size_t lastMask, bool hasRun) {
            if (!hasRun || !encodedGroup(start, end, firstMask, lastMask).isNull())
                out.push_back({start, end});
        });
        return out;
    }

private:
    void mask(qsizetype start, qsizetype end)
    {
        if (end <= start)
            return;
        if (m_masks.empty())
            m_masks.reserve(size_t(m_s.size() / 8 + 8));  // room enough for most texts, never copied
        m_masks.push_back({start, end});
    }

    // Masks the user information of every address that carries a password, or that is a user name
    // alone (a token can be one). Nothing in it is trusted to be encoded: user and password may
    // hold "/", "?", "#", "@" or spaces. So the user information runs to the last "@" before the
    // end of the line, a closing quote or the next address, when a ":" comes before that "@".
    // Masking too much is the safe side. In a text cut to length, an address still open at the end
    // may have lost its "@" to the cut: from its first ":" on it is masked.
    void credentials()
    {
        const QStringView s = m_s;
        // The start of each address: a scheme (a letter, then letters, digits, "+", "." or "-") and "://".
        std::vector<std::pair<qsizetype, qsizetype>> starts;  // [scheme start, just after "://")
        for (qsizetype k = s.indexOf(u"://"); k >= 0; k = s.indexOf(u"://", k + 1)) {
            qsizetype run = k;
            while (run > 0 && isSchemeCharacter(s.at(run - 1).unicode())) --run;
            while (run < k && !isLetter(s.at(run).unicode())) ++run;
            if (run < k)
                starts.push_back({run, k + 3});
        }
        qsizetype at = 0;
        for (size_t i = 0; i < starts.size(); ++i) {
            const qsizetype begin = starts[i].second;
            if (begin < at)
                continue;
            qsizetype end = i + 1 < starts.size() ? starts[i + 1].first : s.size();
            bool open = m_cutAtEnd && end == s.size();
            for (qsizetype k = begin; k < end; ++k) {
                const QChar c = s.at(k);
                const bool closingQuote = c == u'"' && s.at(k - 1) != u'\\';
                if (c == u'\n' || c == u'\r' || closingQuote) {
                    end = k;
                    open = false;
                    break;
                }
            }
            const QStringView region = s.mid(begin, end - begin);
            const qsizetype sign = region.lastIndexOf(u'@');
            const qsizetype colon = region.indexOf(u':');
            const auto endsAuthority = [](QChar c) {
                return isAsciiSpace(c.unicode()) || c == u'/' || c == u'?' || c == u'#';
            };
            qsizetype userEnd = -1;  // the user name kept before the mask, when there is a password
            qsizetype resume = -1;   // where the text goes on after the mask
            if (open && colon >= 0) {
                // Cut before its "@", or inside a password that may hold one: masked to the end.
                userEnd = colon;
                resume = end;
            } else if (sign >= 0 && colon >= 0 && colon < sign) {
                userEnd = colon;
                resume = begin + sign;  // the "@" stays
            } else if ((sign > 0 && (colon < 0 || colon > sign)) || (open && colon < 0 && !region.isEmpty())) {
                // A user name alone, or an address cut inside what may be one.
                const QStringView user = sign > 0 ? region.left(sign) : region;
                if (std::any_of(user.begin(), user.end(), endsAuthority))
                    continue;
                at = sign > 0 ? begin + sign : end;
                mask(begin, at);
                continue;
            }
            if (resume < 0)
                continue;
            mask(isPlainUser(region.left(userEnd)) ? begin + userEnd + 1 : begin, resume);
            at = resume;
        }
    }

    // The query of an address, from its first "?" to its "#": a member runs to the next "&name=",
    // as an unquoted value does, so a value holding "&" is masked whole. The value of a member whose
    // key names a secret (read through its encoding) is masked.
    void queryValues()
    {
        const QStringView s = m_s;
        const qsizetype query = s.indexOf(u'?');
        if (query < 0)
            return;
        qsizetype fragment = s.indexOf(u'#', query);
        if (fragment < 0)
            fragment = s.size();
        for (qsizetype member = query + 1; member < fragment;) {
            qsizetype end = member;
            qsizetype eq = -1;
            while (end < fragment && !(s.at(end) == u'&' && startsQueryMember(s, end + 1))) {
                if (eq < 0 && s.at(end) == u'=')
                    eq = end;
                ++end;
            }
            if (eq > member && eq + 1 < end && Redact::isSecretKey(s.mid(member, eq - member).toString()))
                mask(eq + 1, end);
            member = end + 1;
        }
    }

    // Every run of key characters is read once: secret keys followed by ":" or "=" (quoted or not,
    // also with escaped quotes as in JSON held in a JSON text), "key"/"name" members naming one
    // followed by their "value" member, credentials after "Bearer", "Basic" and "Digest", and a
    // password written after its key with only blanks between ("password hunter2").
    void keys()
    {
        const QStringView s = m_s;
        qsizetype i = 0;
        while (i < s.size()) {
            const int units = keyUnits(s, i);
            if (units == 0) {
                ++i;
                continue;
            }
            const qsizetype begin = i;
            i = keyRunEnd(s, i + units);
            if (i - begin < 2)
                continue;  // no key this short names anything
            const KeyInfo key = readKey(s.mid(begin, i - begin));
            if (key.scheme)
                schemeCredentials(i);
            if (key.digest)
                digestCredentials(i);
            if (key.spaced)
                spacedPassword(i);
            qsizetype valueFrom = -1;
            if (key.secret)
                valueFrom = afterSeparator(s, i);
            else if (key.names)
                valueFrom = afterNamedValue(s, i);
            if (valueFrom >= 0) {
                // Both rules go on inside the value: it may hold a key and a value of its own.
                const qsizetype quoted = quotedValue(valueFrom);
                const qsizetype plain = plainValue(valueFrom, key.secret && key.wholeLine);
                i = std::max(i, std::min(quoted, plain));
            }
        }
    }

    // "Bearer" or "Basic", blanks, then the credentials.
    void schemeCredentials(qsizetype i)
    {
        const QStringView s = m_s;
        const qsizetype blanks = i;
        while (i < s.size() && isAsciiSpace(s.at(i).unicode())) ++i;
        if (i == blanks)
            return;
        const qsizetype start = i;
        while (i < s.size()) {
            const char16_t c = s.at(i).unicode();
            if (!(isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=' ||
                  c == '-' || c == '%'))
                break;
            ++i;
        }
        mask(start, i);
    }

    // Digest credentials are a list of parameters ("response" is the secret): the rest of the line.
    void digestCredentials(qsizetype i)
    {
        const QStringView s = m_s;
        const qsizetype blanks = i;
        while (i < s.size() && (s.at(i) == u' ' || s.at(i) == u'\t')) ++i;
        if (i == blanks)
            return;
        const qsizetype start = i;
        while (i < s.size() && s.at(i) != u'\r' && s.at(i) != u'\n') ++i;
        mask(start, i);
    }

    // A password written after its key with only blanks between ("password hunter2"): the next word.
    void spacedPassword(qsizetype i)
    {
        const QStringView s = m_s;
        if (i < s.size() && (s.at(i) == u'"' || s.at(i) == u'\''))
            ++i;
        const qsizetype blanks = i;
        while (i < s.size() && (s.at(i) == u' ' || s.at(i) == u'\t')) ++i;
        if (i == blanks || i >= s.size() || s.at(i) == u':' || s.at(i) == u'=')
            return;
        const qsizetype start = i;
        while (i < s.size()) {
            const char16_t c = s.at(i).unicode();
            if (isAsciiSpace(c) || c == u'"' || c == u'\'' || c == u'<' || c == u'>')
                break;
            ++i;
        }
        mask(start, i);
    }

    // A quoted value of a secret key. A value may itself hold a key and a value (a quoted key
    // taken for a value), so the search goes on inside each value, not after it. A value opened
    // inside the last value read with the same quote was opened by an escaped quote there, so it
    // ends where that one ends and is not read again: each character is read once per kind of quote.
    qsizetype quotedValue(qsizetype from)
    {
        const QStringView s = m_s;
        qsizetype quote = from;
        while (quote < s.size() && s.at(quote) == u'\\') ++quote;
        if (m_quotedDone || quote >= s.size() || (s.at(quote) != u'"' && s.at(quote) != u'\''))
            return from;
        const qsizetype start = quote + 1;
        const int kind = s.at(quote) == u'"' ? 0 : 1;
        if (start > m_readFrom[kind] && start <= m_readTo[kind])
            return start;
        const qsizetype end = quotedEnd(s, start, s.at(quote));
        m_readFrom[kind] = start;
        m_readTo[kind] = end;
        mask(start, end);
        m_quotedDone = end == s.size();  // nothing after it can reach further
        return start;
    }

    // An unquoted value of a secret key. Its end depends on the text only, not on where it starts,
    // so a key inside the last value read ends where that value ends and is not read again.
    qsizetype plainValue(qsizetype from, bool wholeLine)
    {
        const QStringView s = m_s;
        qsizetype start = from;
        if (start < s.size() && isQuoteOrBackslash(s.at(start).unicode())) {
            // A quoted value is not this rule's, but a blank before it starts an unquoted one.
            if (!isAsciiSpace(s.at(start - 1).unicode()))
                return from;
            --start;
        }
        if (start < m_lineTo || (!wholeLine && start < m_memberTo))
            return start;
        const qsizetype end = plainEnd(s, start, wholeLine);
        if (end < 0)
            return from;
        (wholeLine ? m_lineTo : m_memberTo) = end;
        mask(start, end);
        return start;
    }

    // Runs of address characters holding a percent escape ("url=http%3A%2F%2Fh%3FuploadToken%3D...").
    // Each is decoded one level and masked (which goes on to the next level) after the rules of
    // this level; a run that held a secret is shown in its masked decoded form, every other run
    // stays as written. A run that reaches the end of a cut text is cut too.
    void encodedRuns()
    {
        const QStringView s = m_s;
        // Each run is found from one of its escapes and read once, so they come in order.
        for (qsizetype p = s.indexOf(u'%'); p >= 0; p = s.indexOf(u'%', p)) {
            qsizetype begin = p;
            while (begin > 0 && isRunCharacter(s.at(begin - 1))) --begin;
            qsizetype end = p + 1;
            while (end < s.size() && isRunCharacter(s.at(end))) ++end;
            m_runs.push_back({begin, end});
            p = end;
        }
    }

    // The text of [start, end) with the masks that fall in it applied.
    QString withMasks(qsizetype start, qsizetype end, size_t firstMask, size_t lastMask) const
    {
        QString out;
        qsizetype at = start;
        for (size_t m = firstMask; m < lastMask; ++m) {
            const qsizetype a = std::max(m_masks[m].first, start);
            const qsizetype b = std::min(m_masks[m].second, end);
            if (b <= a || b <= at)
                continue;
            out += m_s.mid(at, std::max(a, at) - at);
            out += kMask;
            at = b;
        }
        out += m_s.mid(at, end - at);
        return out;
    }

    // Calls group(start, end, firstMask, lastMask, hasRun) for each group of ranges that overlap
    // one another, masks and runs alike, in order.
    template <class Group>
    void forEachGroup(Group &&group) const
    {
        size_t m = 0;
        size_t r = 0;
        while (m < m_masks.size() || r < m_runs.size()) {
            const bool runFirst = m == m_masks.size() || (r < m_runs.size() && m_runs[r].first < m_masks[m].first);
            const qsizetype start = runFirst ? m_runs[r].first : m_masks[m].first;
            qsizetype end = runFirst ? m_runs[r].second : m_masks[m].second;
            const size_t firstMask = m;
            bool hasRun = false;
            for (;;) {
                if (m < m_masks.size() && m_masks[m].first < end) {
                    end = std::max(end, m_masks[m].second);
                    ++m;
                } else if (r < m_runs.size() && m_runs[r].first < end) {
                    end = std::max(end, m_runs[r].second);
                    hasRun = true;
                    ++r;
                } else {
                    break;
                }
            }
            group(start, end, firstMask, m, hasRun);
        }
    }

    // Sorts the masks and makes them disjoint, adjacent ones made one.
    void mergeMasks()
    {
        std::sort(m_masks.begin(), m_masks.end());
        size_t kept = 0;
        for (size_t m = 0; m < m_masks.size(); ++m) {
            if (kept > 0 && m_masks[m].first <= m_masks[kept - 1].second)
                m_masks[kept - 1].second = std::max(m_masks[kept - 1].second, m_masks[m].second);
            else
                m_masks[kept++] = m_masks[m];
        }
        m_masks.resize(kept);
    }

public:
    // Writes the text once, with every mask and every masked encoded run in place: its length is
    // known before, so it is written into one buffer of that size. Null when nothing is masked.
    QString written()
    {
        mergeMasks();
        if (m_masks.empty() && m_runs.empty())
            return QString();

        std::vector<QString> encoded;  // what is written for each group holding runs, null: as written
        qsizetype size = m_s.size();
        bool changed = false;
        forEachGroup([&](qsizetype start, qsizetype end, size_t firstMask, size_t lastMask, bool hasRun) {
            if (hasRun) {
                encoded.push_back(encodedGroup(start, end, firstMask, lastMask));
                if (encoded.back().isNull())
                    return;
            }
            size += (hasRun ? encoded.back().size() : kMask.size()) - (end - start);
            changed = true;
        });
        if (!changed)
            return QString();
        QString out(size, Qt::Uninitialized);
        char16_t *to = reinterpret_cast<char16_t *>(out.data());
        const char16_t *from = m_s.utf16();
        const auto put = [&to](const char16_t *text, qsizetype length) {
            std::copy(text, text + length, to);
            to += length;
        };
        qsizetype at = 0;
        size_t next = 0;
        forEachGroup([&](qsizetype start, qsizetype end, size_t, size_t, bool hasRun) {
            const QString &replacement = hasRun ? encoded[next++] : kMask;
            if (replacement.isNull())
                return;
            put(from + at, start - at);
            put(reinterpret_cast<const char16_t *>(replacement.constData()), replacement.size());
            at = end;
        });
        put(from + at, m_s.size() - at);
        return out;
    }

private:
    // A group holding encoded runs: null when it stays as written, else what is written for it.
    QString encodedGroup(qsizetype start, qsizetype end, size_t firstMask, size_t lastMask) const
    {
        const QString here = withMasks(start, end, firstMask, lastMask);
        const QString decoded = decodeOnce(here);
        if (decoded == here)
            return lastMask > firstMask ? here : QString();
        if (m_depth + 1 >= kMaxDepth)
            return kMask;
        const QString masked = maskText(decoded, m_depth + 1, m_cutAtEnd && end == m_s.size());
        if (masked == decoded)
            return lastMask > firstMask ? here : QString();
        return masked;
    }

    QStringView m_s;
    int m_depth;
    bool m_cutAtEnd;
    std::vector<std::pair<qsizetype, qsizetype>> m_masks;
    std::vector<std::pair<qsizetype, qsizetype>> m_runs;  // runs holding a percent escape, in order
    qsizetype m_readFrom[2] = {-1, -1};                   // per quote ('"', '\''): the last value read
    qsizetype m_readTo[2] = {-1, -1};
    bool m_quotedDone = false;
    qsizetype m_memberTo = -1;  // end of the last member value read
    qsizetype m_lineTo = -1;    // end of the last whole-line value read
};

// The masked text, or a null string when nothing in it is masked and no escape was read.
// `address`: the query rule of an address runs as well.
QString maskedOrNull(QStringView input, int depth, bool cutAtEnd, bool address = false)
{
    QString unescaped;
    std::vector<qsizetype> outAt;
    const bool read = input.contains(u'\\') && unescapeJson(input, unescaped, &outAt);
    const QStringView text = read ? QStringView(unescaped) : input;
    TextMasker masker(text, depth, cutAtEnd);
    masker.find(address);
    if (read) {
        // The text as written may read otherwise ("\uaccAuthorization" holds a key as written and
        // none read): what that reading masks is masked too.
        TextMasker asWritten(input, depth, cutAtEnd);
        asWritten.find(address);
        for (const auto &[start, end] : asWritten.replacedRanges())
            masker.addMask(outAt[size_t(start)], outAt[size_t(end - 1)] + 1);
    }
    QString out = masker.written();
    if (out.isNull() && read)
        return unescaped;
    return out;
}

QString maskText(QStringView input, int depth, bool cutAtEnd)
{
    QString out = maskedOrNull(input, depth, cutAtEnd);
    return out.isNull() ? input.toString() : out;
}

// Members named by the caller, in a text that may be JSON cut short: the value (quoted, up to its
// closing quote or the end, or bare) becomes "***", quoted.
QString maskExtraKeys(const QString &input, const QStringList &extraKeys)
{
    QString text = input;
    for (const QString &key : extraKeys) {
        const QString name = QLatin1Char('"') + key + QLatin1Char('"');
        QString out;
        qsizetype at = 0;
        for (qsizetype k = text.indexOf(name); k >= 0; k = text.indexOf(name, k + 1)) {
            qsizetype start = k + name.size();
            while (start < text.size() && isAsciiSpace(text.at(start).unicode())) ++start;
            if (start >= text.size() || text.at(start) != u':' || k < at)
                continue;
            ++start;
            while (start < text.size() && isAsciiSpace(text.at(start).unicode())) ++start;
            qsizetype end = start;
            if (start < text.size() && text.at(start) == u'"') {
                end = std::min(quotedEnd(text, start + 1, u'"') + 1, text.size());
            } else {
                while (end < text.size() && text.at(end) != u',' && text.at(end) != u'}' &&
                       !isAsciiSpace(text.at(end).unicode()))
                    ++end;
            }
            if (end <= start)
                continue;
            out += QStringView(text).mid(at, start - at);
            out += QLatin1String("\"***\"");
            at = end;
        }
        if (at > 0) {
            out += QStringView(text).mid(at);
            text = out;
        }
    }
    return text;
}

bool isSecret(const QString &key, const QStringList &extraKeys)
{
    return Redact::isSecretKey(key) || extraKeys.contains(key, Qt::CaseInsensitive);
}

QJsonValue maskedValue(const QJsonValue &value, const QStringList &extraKeys);

// A {"key": "token", "value": ...} pair names its secret in another member.
bool namesSecret(const QJsonObject &object, const QStringList &extraKeys)
{
    for (const QString &name : {QStringLiteral("key"), QStringLiteral("name")}) {
        const QJsonValue named = object.value(name);
        if (named.isString() && isSecret(named.toString(), extraKeys))
            return true;
    }
    return false;
}

QJsonObject maskedObject(const QJsonObject &object, const QStringList &extraKeys)
{
    QJsonObject out;
    const bool namedSecret = namesSecret(object, extraKeys);
    for (auto it = object.begin(); it != object.end(); ++it) {
        const bool secret = (isSecret(it.key(), extraKeys) || (namedSecret && it.key() == QLatin1String("value"))) &&
                            !it.value().isNull() && !it.value().isUndefined();
        // A key is text too, and may carry a secret of its own (a query used as a key).
        out.insert(Redact::text(it.key()), secret ? QJsonValue(kMask) : maskedValue(it.value(), extraKeys));
    }
    return out;
}

QJsonValue maskedValue(const QJsonValue &value, const QStringList &extraKeys)
{
    if (value.isObject())
        return maskedObject(value.toObject(), extraKeys);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray()) out.append(maskedValue(item, extraKeys));
        return out;
    }
    if (value.isString()) {
        const QString text = value.toString();
        // A text that holds JSON is masked as JSON too.
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
            QJsonParseError error{};
            const QJsonDocument inner = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && !inner.isNull())
                return Redact::json(trimmed.toUtf8(), -1, extraKeys);
        }
        return Redact::text(text);
    }
    return value;
}

QString cut(QString text, int maxChars)
{
    if (maxChars >= 0 && text.size() > maxChars)
        text.truncate(maxChars);
    return text;
}
}  // namespace

bool Redact::isSecretKey(const QString &key)
{
    // Escapes and percent-encoding are read through, a bounded number of levels; a key is secret
    // when any of its readings is ("\uaccAuthorization" as written, "pass\u0077ord" as read).
    QString k = key;
    for (int level = 0; level < kMaxDepth; ++level) {
        if (readKey(k).secret)
            return true;
        QString next;
        if (!(k.contains(u'\\') && unescapeJson(k, next))) {
            if (!k.contains(u'%'))
                break;
            next = decodeOnce(k);
            if (next == k)
                break;
        }
        k = next;
    }
    return readKey(k).secret;
}

const QList<QByteArray> &Redact::secretHeaders()
{
    return secretHeaderNames();
}

bool Redact::isSecretHeader(const QByteArray &name)
{
    return isSecretKey(QString::fromLatin1(name));
}

namespace {
// The last few texts this thread masked, with what each became. The same lines come again and
// again (each upload piece's answer line and request headers are the same text every time): a
// match costs a comparison, where masking costs a full scan. Masking depends on its input alone.
class RecentMasks
{
public:
    // Longer texts are masked every time: comparing them costs as much as a good part of the scan.
    static constexpr qsizetype kMaxChars = 1024;

    const QString *find(const QString &input) const
    {
        for (const Entry &entry : m_entries)
            if (!entry.input.isNull() && entry.input == input)
                return &entry.output;
        return nullptr;
    }
    void add(const QString &input, const QString &output)
    {
        m_entries[m_next] = {input, output};
        m_next = (m_next + 1) % m_entries.size();
    }

private:
    struct Entry
    {
        QString input;
        QString output;
    };
    std::array<Entry, 8> m_entries;
    size_t m_next = 0;
};

template <class Mask>
QString maskedRecalled(RecentMasks &recent, const QString &input, Mask mask)
{
    if (input.size() > RecentMasks::kMaxChars)
        return mask();
    if (const QString *known = recent.find(input))
        return *known;
    QString out = mask();
    recent.add(input, out);
    return out;
}
}  // namespace

QString Redact::text(const QString &input)
{
    thread_local RecentMasks recent;
    return maskedRecalled(recent, input, [&input] {
        QString out = maskedOrNull(input, 0, false);
        return out.isNull() ? input : out;
    });
}

QString Redact::text(const QString &input, int maxChars)
{
    if (maxChars < 0 || input.size() <= maxChars)
        return text(input);
    // Cut first, so the cost follows the line's length, not the input's; the rules then treat the
    // end as a cut (a value or an address open there is masked to the end).
    return cut(maskText(QStringView(input).left(maxChars), 0, true), maxChars);
}

QString Redact::json(const QByteArray &body, int maxChars, const QStringList &extraKeys)
{
    if (maxChars >= 0 && body.size() > maxChars) {
        // A body longer than the line is cut first and masked by the text rules, which treat the
        // end as a cut. Enough bytes for maxChars characters are decoded, never the whole body.
        const qsizetype window = qsizetype(maxChars) * 3 + 4;
        QString head = QString::fromUtf8(body.left(window));
        if (head.size() > maxChars || body.size() > window) {
            head.truncate(maxChars);
            QString masked = maskText(head, 0, true);
            if (!extraKeys.isEmpty())
                masked = maskExtraKeys(masked, extraKeys);
            return cut(std::move(masked), maxChars);
        }
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && !doc.isNull()) {
        QJsonDocument masked;
        if (doc.isObject())
            masked.setObject(maskedObject(doc.object(), extraKeys));
        else
            masked.setArray(maskedValue(doc.array(), extraKeys).toArray());
        return cut(QString::fromUtf8(masked.toJson(QJsonDocument::Compact)), maxChars);
    }
    // Not JSON: the text rules on the whole body (no longer than the line), then the cut.
    return cut(maskExtraKeys(Redact::text(QString::fromUtf8(body)), extraKeys), maxChars);
}

QString Redact::address(const QString &url)
{
    // One read by every rule, so no rule reads another's output: a query member masked whole
    // cannot hide what the text rules find across it.
    thread_local RecentMasks recent;
    return maskedRecalled(recent, url, [&url] {
        QString out = maskedOrNull(url, 0, false, true);
        return out.isNull() ? url : out;
    });
}
