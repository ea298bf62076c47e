#include "redact/redact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <string_view>

namespace {
const QString kMask = QStringLiteral("***");

bool isKeyCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

bool isQuoteOrBackslash(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\');
}

bool isAsciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || (c.unicode() >= '\t' && c.unicode() <= '\r');
}

// Whether a whole run of key characters names a secret, case-insensitively: any key naming a
// token, password, secret, ticket, session id, authorization, cookie or API key in any spelling
// (userToken, nas_token, tokenCode, user_password, sessionId, proxyAuthorization, apiKey), any key
// ending in "pwd", and "sign" or "signature".
bool isSecretRun(QStringView run)
{
    static constexpr std::string_view kWords[] = {"token",   "password",  "passwd",       "secret",     "ticket",
                                                  "cookie",  "sessionid", "session_id",   "session-id", "apikey",
                                                  "api_key", "api-key",   "authorization"};
    if (run.size() < 3)
        return false;
    // Key characters are ASCII: lowered into bytes once, then searched as bytes.
    char small[64];
    std::string large;
    char *lower = small;
    if (run.size() > qsizetype(sizeof(small))) {
        large.resize(size_t(run.size()));
        lower = large.data();
    }
    for (qsizetype i = 0; i < run.size(); ++i) {
        const char16_t u = run.at(i).unicode();
        lower[i] = char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    }
    const std::string_view key(lower, size_t(run.size()));
    for (const std::string_view word : kWords) {
        if (key.find(word) != std::string_view::npos)
            return true;
    }
    return key.ends_with("pwd") || key == "sign" || key == "signature";
}

// From `i`: quotes or backslashes, blanks, ":" or "=", blanks. The position after them, or -1.
qsizetype afterSeparator(QStringView s, qsizetype i)
{
    while (i < s.size() && isQuoteOrBackslash(s.at(i))) ++i;
    while (i < s.size() && isAsciiSpace(s.at(i))) ++i;
    if (i >= s.size() || (s.at(i) != QLatin1Char(':') && s.at(i) != QLatin1Char('=')))
        return -1;
    ++i;
    while (i < s.size() && isAsciiSpace(s.at(i))) ++i;
    return i;
}

// From `i`, just after a "key" or "name" member's name: its value naming a secret key, then the
// "value" member and its separator ({"key": "token", "value": ...}). The position after, or -1.
qsizetype afterNamedValue(QStringView s, qsizetype i)
{
    i = afterSeparator(s, i);
    if (i < 0)
        return -1;
    while (i < s.size() && isQuoteOrBackslash(s.at(i))) ++i;
    const qsizetype key = i;
    while (i < s.size() && isKeyCharacter(s.at(i))) ++i;
    if (!isSecretRun(s.mid(key, i - key)))
        return -1;
    while (i < s.size() && isQuoteOrBackslash(s.at(i))) ++i;
    while (i < s.size() && isAsciiSpace(s.at(i))) ++i;
    if (i >= s.size() || s.at(i) != QLatin1Char(','))
        return -1;
    ++i;
    while (i < s.size() && isAsciiSpace(s.at(i))) ++i;
    while (i < s.size() && isQuoteOrBackslash(s.at(i))) ++i;
    const qsizetype name = i;
    while (i < s.size() && isKeyCharacter(s.at(i))) ++i;
    if (s.mid(name, i - name).compare(QLatin1String("value"), Qt::CaseInsensitive) != 0)
        return -1;
    return afterSeparator(s, i);
}

// Calls onKey(key, valueFrom) for every secret key followed by ":" or "=" (optionally quoted, also
// with escaped quotes as in JSON held in a JSON text), and every "key"/"name" member naming one
// followed by its "value" member (key is then empty); valueFrom is just after the separator and
// its blanks. onKey
// returns where the search goes on (never before valueFrom's key). Each run of key characters is
// read once, so the search is linear.
template <class OnKey>
void forEachKey(QStringView s, OnKey &&onKey)
{
    qsizetype i = 0;
    while (i < s.size()) {
        if (!isKeyCharacter(s.at(i))) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < s.size() && isKeyCharacter(s.at(i))) ++i;
        const QStringView run = s.mid(begin, i - begin);
        const bool named = !isSecretRun(run);
        qsizetype valueFrom = -1;
        if (!named)
            valueFrom = afterSeparator(s, i);
        else if (run.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0 ||
                 run.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            valueFrom = afterNamedValue(s, i);
        if (valueFrom >= 0)
            i = std::max(i, onKey(named ? QStringView() : run, valueFrom));
    }
}

const QRegularExpression &bearer()
{
    static const QRegularExpression re(QStringLiteral("((?:Bearer|Basic)\\s+)[A-Za-z0-9._~+/=-]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Digest credentials are a list of parameters ("response" is the secret): the rest of the line.
const QRegularExpression &digest()
{
    static const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9_-])(Digest[ \\t]+)[^\\r\\n]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A password written after its key with only blanks between ("password hunter2"): the next word.
const QRegularExpression &spacedPassword()
{
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9_-])((?>[A-Za-z0-9_-]*(?:password|passwd|pwd))[\"']?[ \\t]+)(?![:=])"
                       "[^\\s\"'<>]+"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Anything any rule could act on; a text without it is returned as it is.
const QRegularExpression &anyTrigger()
{
    static const QRegularExpression re(
        QStringLiteral("token|pass|pwd|secret|ticket|session|authoriz|cookie|key|sign|bearer|basic|digest|://|%|\\\\"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A user name that cannot be mistaken for anything else: kept before a masked password.
bool isPlainUser(QStringView user)
{
    return std::none_of(user.begin(), user.end(), [](QChar c) {
        return isAsciiSpace(c) || c == u'/' || c == u'@' || c == u':' || c == u'?' || c == u'#';
    });
}

bool isSchemeCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' || u == '.' ||
           u == '-';
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Lone surrogates (a JSON "\ud800", a body cut inside a pair) would make every pattern refuse the
// whole text; they are no characters, so they become U+FFFD.
QString withoutLoneSurrogates(const QString &input)
{
    QString out;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        bool lone = false;
        if (c.isHighSurrogate())
            lone = i + 1 >= input.size() || !input.at(i + 1).isLowSurrogate();
        else if (c.isLowSurrogate())
            lone = i == 0 || !input.at(i - 1).isHighSurrogate();
        if (lone && out.isNull())
            out = input;
        if (lone)
            out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? input : out;
}

// Masks the user information of every address that carries a password, or that is a user name
// alone (a token can be one). Nothing in it is trusted to be encoded: user and password may hold
// "/", "?", "#", "@" or spaces. So the user information runs to the last "@" before the end of
// the line, a closing quote or the next address, when a ":" comes before that "@". Masking too
// much is the safe side. In a text cut to length, an address still open at the end may have lost
// its "@" to the cut: from its first ":" on it is masked.
QString maskCredentials(const QString &input, bool cutAtEnd)
{
    // The start of each address: a scheme (a letter, then letters, digits, "+", "." or "-") and "://".
    QList<QPair<qsizetype, qsizetype>> starts;  // [scheme start, just after "://")
    for (qsizetype k = input.indexOf(QLatin1String("://")); k >= 0; k = input.indexOf(QLatin1String("://"), k + 1)) {
        qsizetype run = k;
        while (run > 0 && isSchemeCharacter(input.at(run - 1))) --run;
        while (run < k && !isLetter(input.at(run))) ++run;
        if (run < k)
            starts.append({run, k + 3});
    }
    if (starts.isEmpty())
        return input;
    QString out;
    qsizetype at = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype begin = starts.at(i).second;
        if (begin < at)
            continue;
        qsizetype end = i + 1 < starts.size() ? starts.at(i + 1).first : input.size();
        bool open = cutAtEnd && end == input.size();
        for (qsizetype k = begin; k < end; ++k) {
            const QChar c = input.at(k);
            const bool closingQuote = c == QLatin1Char('"') && input.at(k - 1) != QLatin1Char('\\');
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || closingQuote) {
                end = k;
                open = false;
                break;
            }
        }
        const QStringView region = QStringView(input).mid(begin, end - begin);
        const qsizetype sign = region.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = region.indexOf(QLatin1Char(':'));
        const auto endsAuthority = [](QChar c) { return isAsciiSpace(c) || c == u'/' || c == u'?' || c == u'#'; };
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
            out += QStringView(input).mid(at, begin - at);
            out += kMask;
            at = sign > 0 ? begin + sign : end;
            continue;
        }
        if (resume < 0)
            continue;
        const QStringView user = region.left(userEnd);
        out += QStringView(input).mid(at, begin - at);
        if (isPlainUser(user)) {
            out += user;
            out += QLatin1Char(':');
        }
        out += kMask;
        at = resume;
    }
    if (at == 0)
        return input;
    out += QStringView(input).mid(at);
    return out;
}

// JSON escapes of key characters ("pass\u0077ord") and of "/" ("smb:\/\/u:p@h"), also
// escaped once more inside a JSON text, read as the characters they stand for, so a body cut
// before it parses is masked like a whole one.
QString unescapeJson(const QString &input)
{
    // A run of backslashes is taken whole from its first one, so a long run costs one pass.
    static const QRegularExpression escape(QStringLiteral("(?<!\\\\)\\\\++(?:u([0-9A-Fa-f]{4})|(/))"));
    if (!input.contains(QLatin1Char('\\')))
        return input;
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = escape.globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QChar c = QLatin1Char('/');
        if (m.capturedLength(1) > 0) {
            c = QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('-'))
                continue;
        }
        out += QStringView(input).mid(at, m.capturedStart(0) - at);
        out += c;
        at = m.capturedEnd(0);
    }
    if (at == 0)
        return input;
    out += QStringView(input).mid(at);
    return out;
}

QString maskText(const QString &input, int depth, bool cutAtEnd);

bool isRunCharacter(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('"') && c != QLatin1Char('\'') && c != QLatin1Char('<') &&
           c != QLatin1Char('>');
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// One level of percent-decoding, of well-formed escapes only. Escapes of characters that would
// end a value (line breaks and other controls, quotes, backslash, "}" and "]") stay as written, so
// decoding never cuts a secret in two.
QString decodeOnce(QStringView run)
{
    QByteArray bytes;
    bytes.reserve(run.size());
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (run.at(i) == QLatin1Char('%') && i + 2 < run.size() && hexValue(run.at(i + 1)) >= 0 &&
            hexValue(run.at(i + 2)) >= 0) {
            const auto b = uchar(hexValue(run.at(i + 1)) * 16 + hexValue(run.at(i + 2)));
            const bool ends = b < 0x20 || b == 0x7f || b == '"' || b == '\'' || b == '\\' || b == '}' || b == ']';
            if (!ends) {
                bytes.append(char(b));
                i += 2;
                continue;
            }
        }
        bytes.append(run.mid(i, 1).toUtf8());
    }
    return QString::fromUtf8(bytes);
}

// Secrets inside percent-encoded runs ("url=http%3A%2F%2Fh%3FuploadToken%3D..."): each run of
// address characters holding an escape is decoded one level and masked (which goes on to the next
// level); a run that held a secret is shown in its masked decoded form, every other run stays as
// written. It runs after the plain rules, so what they masked at this level stays masked. A run
// that reaches the end of a cut text is cut too.
QString maskEncodedRuns(const QString &input, int depth, bool cutAtEnd)
{
    constexpr int kMaxDepth = 4;
    if (depth >= kMaxDepth || !input.contains(QLatin1Char('%')))
        return input;
    QString out;
    qsizetype at = 0;
    qsizetype i = 0;
    while (i < input.size()) {
        if (!isRunCharacter(input.at(i))) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < input.size() && isRunCharacter(input.at(i))) ++i;
        const QStringView run = QStringView(input).mid(begin, i - begin);
        if (!run.contains(QLatin1Char('%')))
            continue;
        const QString decoded = decodeOnce(run);
        if (decoded == run)
            continue;
        const QString masked = maskText(decoded, depth + 1, cutAtEnd && i == input.size());
        if (masked == decoded)
            continue;
        out += QStringView(input).mid(at, begin - at);
        out += masked;
        at = i;
    }
    if (at == 0)
        return input;
    out += QStringView(input).mid(at);
    return out;
}

// Sorted, merged [start, end) ranges of values to mask.
class Ranges
{
public:
    void add(qsizetype start, qsizetype end)
    {
        if (end <= start)
            return;
        if (!m_ranges.isEmpty() && start <= m_ranges.last().second)
            m_ranges.last().second = std::max(m_ranges.last().second, end);
        else
            m_ranges.append({start, end});
    }

    // The input with each range replaced by the mask.
    QString applied(const QString &input, const QString &mask = kMask) const
    {
        if (m_ranges.isEmpty())
            return input;
        QString out;
        out.reserve(input.size());
        qsizetype at = 0;
        for (const auto &[start, end] : m_ranges) {
            out += QStringView(input).mid(at, start - at);
            out += mask;
            at = end;
        }
        out += QStringView(input).mid(at);
        return out;
    }

private:
    QList<QPair<qsizetype, qsizetype>> m_ranges;
};

// Where a quoted value that starts at `from` (just after its opening quote) ends: its closing
// quote, or the end of the text for a value cut before it. Escapes are skipped, so an escaped
// quote does not end it.
qsizetype quotedEnd(QStringView s, qsizetype from, QChar quote)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\\'))
            ++i;
        else if (c == quote)
            return i;
    }
    return s.size();
}

bool isMemberNameCharacter(QChar c, bool percent)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' ||
           u == '-' || (percent && u == '%');
}

// "&name=" at `i` (just after the "&") starts the next member of a query.
bool startsQueryMember(QStringView s, qsizetype i)
{
    qsizetype j = i;
    while (j < s.size() && isMemberNameCharacter(s.at(j), true)) ++j;
    return j > i && j < s.size() && s.at(j) == QLatin1Char('=');
}

// Blanks, then a name (quoted or not), then ":" or "=" at `i` (just after a "," or ";") start the
// next member of a map or a header.
bool startsMapMember(QStringView s, qsizetype i)
{
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    qsizetype j = i;
    while (j < s.size() && isAsciiSpace(s.at(j))) ++j;
    if (j == i)
        return false;
    if (j < s.size() && isQuote(s.at(j)))
        ++j;
    const qsizetype name = j;
    while (j < s.size() && isMemberNameCharacter(s.at(j), false)) ++j;
    if (j == name)
        return false;
    if (j < s.size() && isQuote(s.at(j)))
        ++j;
    while (j < s.size() && isAsciiSpace(s.at(j))) ++j;
    return j < s.size() && (s.at(j) == QLatin1Char(':') || s.at(j) == QLatin1Char('='));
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
        const QChar c = s.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            break;
        const bool separator = c == QLatin1Char('&') || c == QLatin1Char(',') || c == QLatin1Char(';');
        if (!wholeLine) {
            if (c == QLatin1Char('}') || c == QLatin1Char(']'))
                break;
            if (c == QLatin1Char('&') && startsQueryMember(s, i + 1))
                break;
            if (c != QLatin1Char('&') && separator && startsMapMember(s, i + 1))
                break;
        }
        if (!isAsciiSpace(c) && (wholeLine || !separator))
            last = i;
    }
    return last < 0 ? -1 : last + 1;
}

// Quoted values of secret keys. A value may itself hold a key and a value (a quoted key taken for
// a value), so the search goes on inside each value, not after it. A value opened inside the last
// value read with the same quote was opened by an escaped quote there, so it ends where that one
// ends and is not read again: each character is read once per kind of quote.
QString maskQuoted(const QString &input)
{
    Ranges ranges;
    qsizetype readFrom[2] = {-1, -1};  // per quote ('"', '\''): the last value read
    qsizetype readTo[2] = {-1, -1};
    bool done = false;
    forEachKey(input, [&](QStringView, qsizetype from) -> qsizetype {
        qsizetype quote = from;
        while (quote < input.size() && input.at(quote) == QLatin1Char('\\')) ++quote;
        if (done || quote >= input.size() ||
            (input.at(quote) != QLatin1Char('"') && input.at(quote) != QLatin1Char('\'')))
            return from;
        const qsizetype start = quote + 1;
        const int kind = input.at(quote) == QLatin1Char('"') ? 0 : 1;
        if (start > readFrom[kind] && start <= readTo[kind])
            return start;
        const qsizetype end = quotedEnd(input, start, input.at(quote));
        readFrom[kind] = start;
        readTo[kind] = end;
        ranges.add(start, end);
        done = end == input.size();  // nothing after it can reach further
        return start;
    });
    return ranges.applied(input);
}

// Unquoted values of secret keys. Their ends depend on the text only, not on where they start, so
// a key inside the last value read ends where that value ends and is not read again.
QString maskPlain(const QString &input)
{
    Ranges ranges;
    qsizetype memberTo = -1;  // end of the last member value read
    qsizetype lineTo = -1;    // end of the last whole-line value read
    forEachKey(input, [&](QStringView key, qsizetype from) -> qsizetype {
        qsizetype start = from;
        if (start < input.size() && isQuoteOrBackslash(input.at(start))) {
            // A quoted value is not this rule's, but a blank before it starts an unquoted one.
            if (!isAsciiSpace(input.at(start - 1)))
                return from;
            --start;
        }
        const bool wholeLine = key.contains(QLatin1String("cookie"), Qt::CaseInsensitive) ||
                               key.contains(QLatin1String("authorization"), Qt::CaseInsensitive);
        if (start < lineTo || (!wholeLine && start < memberTo))
            return start;
        const qsizetype end = plainEnd(input, start, wholeLine);
        if (end < 0)
            return from;
        (wholeLine ? lineTo : memberTo) = end;
        ranges.add(start, end);
        return start;
    });
    return ranges.applied(input);
}

// Members named by the caller, in a text that may be JSON cut short: the value (quoted, up to its
// closing quote or the end, or bare) becomes "***".
QString maskExtraKeys(const QString &input, const QStringList &extraKeys)
{
    QString text = input;
    for (const QString &key : extraKeys) {
        const QRegularExpression head(QStringLiteral("\"%1\"\\s*:\\s*").arg(QRegularExpression::escape(key)));
        Ranges ranges;
        QRegularExpressionMatchIterator it = head.globalMatch(text);
        qsizetype readTo = -1;
        while (it.hasNext()) {
            const qsizetype start = it.next().capturedEnd(0);
            if (start < readTo)
                continue;
            qsizetype end = start;
            if (start < text.size() && text.at(start) == QLatin1Char('"')) {
                end = quotedEnd(text, start + 1, QLatin1Char('"'));
                end = std::min(end + 1, text.size());
            } else {
                while (end < text.size() && text.at(end) != QLatin1Char(',') && text.at(end) != QLatin1Char('}') &&
                       !isAsciiSpace(text.at(end)))
                    ++end;
            }
            readTo = end;
            if (end > start)
                ranges.add(start, end);
        }
        // The value, quotes and all, becomes a quoted mask.
        text = ranges.applied(text, QStringLiteral("\"***\""));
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

QString maskText(const QString &input, int depth, bool cutAtEnd)
{
    const QString whole = withoutLoneSurrogates(input);
    if (whole.isEmpty() || !anyTrigger().match(whole).hasMatch())
        return whole;
    QString out = maskCredentials(unescapeJson(whole), cutAtEnd);
    out.replace(bearer(), QStringLiteral("\\1***"));
    out.replace(digest(), QStringLiteral("\\1***"));
    out = maskQuoted(out);
    out = maskPlain(out);
    out.replace(spacedPassword(), QStringLiteral("\\1***"));
    return maskEncodedRuns(out, depth, cutAtEnd);
}

QString cut(const QString &text, int maxChars)
{
    return maxChars >= 0 && text.size() > maxChars ? text.left(maxChars) : text;
}
}  // namespace

bool Redact::isSecretKey(const QString &key)
{
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), isKeyCharacter) && isSecretRun(key);
}

QString Redact::text(const QString &input)
{
    return maskText(input, 0, false);
}

QString Redact::text(const QString &input, int maxChars)
{
    if (maxChars < 0 || input.size() <= maxChars)
        return maskText(input, 0, false);
    // Cut first, so the cost follows the line's length, not the input's; the rules then treat the
    // end as a cut (a value or an address open there is masked to the end).
    return cut(maskText(input.left(maxChars), 0, true), maxChars);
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
            return cut(maskExtraKeys(maskText(head, 0, true), extraKeys), maxChars);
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
    if (url.isEmpty())
        return url;
    QString out = maskCredentials(url, false);
    const int query = out.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        const int fragment = out.indexOf(QLatin1Char('#'), query);
        const QString tail = fragment >= 0 ? out.mid(fragment) : QString();
        QStringList items = out.mid(query + 1, fragment >= 0 ? fragment - query - 1 : -1).split(QLatin1Char('&'));
        for (QString &item : items) {
            const int eq = item.indexOf(QLatin1Char('='));
            const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(item.left(eq).toUtf8()));
            if (eq > 0 && isSecretKey(key) && eq + 1 < item.size())
                item = item.left(eq + 1) + kMask;
        }
        out = out.left(query + 1) + items.join(QLatin1Char('&')) + tail;
    }
    return text(out);
}
