#include "common/logger/redact.h"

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

// An unquoted value runs to the next separator of queries, maps and lists or the end of the line,
// so values with spaces are masked whole; trailing blanks stay.
const QRegularExpression &plainValue()
{
    static const QRegularExpression re(
        keyPrefix() + QStringLiteral(")(?![\"'*\\\\])([^&,;}\\]\\r\\n]*[^&,;}\\]\\r\\n\\s])"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &bearer()
{
    static const QRegularExpression re(QStringLiteral("((?:Bearer|Basic)\\s+)[A-Za-z0-9._~+/=-]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// User information with a password: everything up to the last "@" before the query is masked,
// since a password may hold "/" or "@" unencoded. Masking too much is the safe side.
const QRegularExpression &credentials()
{
    static const QRegularExpression re(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/@\\s:?#]*:)[^?#\\s]*@"));
    return re;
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
    if (input.isEmpty())
        return input;
    QString out = input;
    out.replace(credentials(), QStringLiteral("\\1***@"));
    out.replace(bearer(), QStringLiteral("\\1***"));
    out = maskValues(out, quotedValue(), 3);
    return maskValues(out, plainValue(), 2);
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
    QString out = url;
    out.replace(credentials(), QStringLiteral("\\1***@"));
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
