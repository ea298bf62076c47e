#include "redact/redact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {
const QString kMask = QStringLiteral("***");

// Keys whose values are secrets, matched case-insensitively as whole keys: any key naming a token,
// password, secret, ticket, session id, authorization or cookie in any spelling (userToken,
// nas_token, tokenCode, user_password, sessionId, proxyAuthorization), any key ending in "pwd",
// and "sign" or "signature".
const QString &secretKeys()
{
    static const QString keys = QStringLiteral(
        "[A-Za-z0-9_-]*(?:token|password|passwd|secret|ticket|session[_-]?id|authorization|cookie)[A-Za-z0-9_-]*|"
        "[A-Za-z0-9_-]*pwd|sign(?:ature)?");
    return keys;
}

// A key, optionally quoted (also with escaped quotes, as in JSON held in a JSON text), then ":" or
// "=".
QString keyPrefix()
{
    return QStringLiteral("((?<![A-Za-z0-9_-])[\\\\\"']*(?:%1)[\\\\\"']*\\s*[:=]\\s*").arg(secretKeys());
}

const QRegularExpression &secretKey()
{
    static const QRegularExpression re(QStringLiteral("^(?:%1)$").arg(secretKeys()),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A quoted value: escapes are skipped, so an escaped quote does not end it, and a value cut off
// before its closing quote is masked to the end of the text.
const QRegularExpression &quotedValue()
{
    static const QRegularExpression re(
        keyPrefix() + QStringLiteral("\\\\*)([\"'])((?:\\\\[\\s\\S]?|(?!\\2)[^\\\\])*)(\\2|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An unquoted value runs to the end of the line, a closing "}" or "]", or a separator that starts
// the next member: "&name=" in a query, ", name:" or "; name=" in maps and headers. Any other
// "&", "," or ";" is part of the value, so a password holding one is masked whole. Values with
// spaces are masked whole too; trailing blanks stay (trimmed by the caller).
const QRegularExpression &plainValue()
{
    static const QRegularExpression re(
        keyPrefix() + QStringLiteral(")(?![\"'\\\\])((?:[^&,;}\\]\\r\\n]|&(?![A-Za-z0-9_.%\\-]+=)|[,;](?!\\s+[\"']?"
                                     "[A-Za-z0-9_.\\-]+[\"']?\\s*[:=]))*[^&,;}\\]\\r\\n\\s])"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &bearer()
{
    static const QRegularExpression re(QStringLiteral("((?:Bearer|Basic)\\s+)[A-Za-z0-9._~+/=-]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The start of an address: a scheme and "://".
const QRegularExpression &addressStart()
{
    static const QRegularExpression re(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    return re;
}

// A user name that cannot be mistaken for anything else: kept before a masked password.
const QRegularExpression &plainUser()
{
    static const QRegularExpression re(QStringLiteral("^[^/@\\s:?#]*$"));
    return re;
}

// Masks the user information of every address that carries a password. Nothing in it is trusted
// to be encoded: user and password may hold "/", "?", "#", "@" or spaces. So the user information
// runs to the last "@" before the end of the line, a closing quote or the next address, when a
// ":" comes before that "@". Masking too much is the safe side.
QString maskCredentials(const QString &input)
{
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = addressStart().globalMatch(input);
    QList<QRegularExpressionMatch> starts;
    while (it.hasNext()) starts.append(it.next());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype begin = starts.at(i).capturedEnd(0);
        if (begin < at)
            continue;
        qsizetype end = i + 1 < starts.size() ? starts.at(i + 1).capturedStart(0) : input.size();
        for (qsizetype k = begin; k < end; ++k) {
            const QChar c = input.at(k);
            const bool closingQuote = c == QLatin1Char('"') && input.at(k - 1) != QLatin1Char('\\');
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || closingQuote) {
                end = k;
                break;
            }
        }
        const qsizetype sign = input.lastIndexOf(QLatin1Char('@'), end - 1);
        if (sign < begin)
            continue;
        const qsizetype colon = input.indexOf(QLatin1Char(':'), begin);
        if (colon < 0 || colon >= sign)
            continue;
        const QString user = input.mid(begin, colon - begin);
        out += QStringView(input).mid(at, begin - at);
        out += plainUser().match(user).hasMatch() ? user + QLatin1Char(':') + kMask : kMask;
        at = sign;  // the "@" stays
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
    static const QRegularExpression escape(QStringLiteral("\\\\+(?:u([0-9A-Fa-f]{4})|(/))"));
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

QString maskText(const QString &input, int depth);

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
// written. It runs after the plain rules, so what they masked at this level stays masked.
QString maskEncodedRuns(const QString &input, int depth)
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
        const QString masked = maskText(decoded, depth + 1);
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

// Replaces the values the pattern finds by "***". A value may itself hold a key and a value (a
// quoted key taken for a value), so the search goes on inside each value, not after it.
QString maskValues(const QString &input, const QRegularExpression &re, int valueGroup)
{
    QList<QPair<qsizetype, qsizetype>> ranges;  // sorted, merged [start, end) of values
    qsizetype from = 0;
    while (from <= input.size()) {
        const QRegularExpressionMatch m = re.match(input, from);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(valueGroup);
        const qsizetype end = m.capturedEnd(valueGroup);
        if (!ranges.isEmpty() && start <= ranges.last().second)
            ranges.last().second = std::max(ranges.last().second, end);
        else
            ranges.append({start, end});
        from = std::max(start, m.capturedStart(0) + 1);
    }
    if (ranges.isEmpty())
        return input;
    QString out;
    qsizetype at = 0;
    for (const auto &[start, end] : ranges) {
        out += QStringView(input).mid(at, start - at);
        out += kMask;
        at = end;
    }
    out += QStringView(input).mid(at);
    return out;
}

bool isSecret(const QString &key, const QStringList &extraKeys)
{
    return Redact::isSecretKey(key) || extraKeys.contains(key, Qt::CaseInsensitive);
}

QJsonValue maskedValue(const QJsonValue &value, const QStringList &extraKeys);

QJsonObject maskedObject(const QJsonObject &object, const QStringList &extraKeys)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const bool secret = isSecret(it.key(), extraKeys) && !it.value().isNull() && !it.value().isUndefined();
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

QString maskText(const QString &input, int depth)
{
    if (input.isEmpty())
        return input;
    QString out = maskCredentials(unescapeJson(input));
    out.replace(bearer(), QStringLiteral("\\1***"));
    out = maskValues(out, quotedValue(), 3);
    out = maskValues(out, plainValue(), 2);
    return maskEncodedRuns(out, depth);
}

QString cut(const QString &text, int maxChars)
{
    return maxChars >= 0 && text.size() > maxChars ? text.left(maxChars) : text;
}
}  // namespace

bool Redact::isSecretKey(const QString &key)
{
    return secretKey().match(key).hasMatch();
}

QString Redact::text(const QString &input)
{
    return maskText(input, 0);
}

QString Redact::json(const QByteArray &body, int maxChars, const QStringList &extraKeys)
{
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
    // Not JSON: the text rules on the whole body, then the cut, so that no secret is cut away
    // from what marks it (an address cut before the "@" of its user information).
    QString text = Redact::text(QString::fromUtf8(body));
    for (const QString &key : extraKeys) {
        const QRegularExpression extra(
            QStringLiteral("(\"%1\"\\s*:\\s*)(\"(?:\\\\[\\s\\S]?|[^\"\\\\])*(?:\"|$)|[^,}\\s]+)")
                .arg(QRegularExpression::escape(key)));
        text.replace(extra, QStringLiteral("\\1\"***\""));
    }
    return cut(text, maxChars);
}

QString Redact::address(const QString &url)
{
    if (url.isEmpty())
        return url;
    QString out = maskCredentials(url);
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
