#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * Masks secrets in text bound for logs, crash reports or the console: values of password, token,
 * ticket, session and signature keys, bearer and basic credentials, and the password part of
 * addresses with credentials. The key stays, the value becomes "***".
 *
 * Bodies that are JSON are masked as JSON (by key, at any depth, also inside texts that hold
 * JSON) before they are cut to length, so a cut never leaves part of a secret behind. Anything
 * else goes through the text rules, which also mask a quoted value that never closes.
 */
class Redact
{
public:
    static QString text(const QString &input);
    // A request or answer body, at most maxChars long after masking; extraKeys are masked too.
    static QString json(const QByteArray &body, int maxChars = -1, const QStringList &extraKeys = {});
    // An address: the password of its user information and token-bearing query values.
    static QString address(const QString &url);
    // Whether values under this key are secrets (case and "_"/"-" spelling ignored).
    static bool isSecretKey(const QString &key);
};
