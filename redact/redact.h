#pragma once

#include "redact/redact_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * The process's one redactor (App, the plug-ins and the video proxy all use it). Masks secrets in
 * text bound for logs, crash reports, the console or the proxy's index: values of password,
 * token, ticket, session and signature keys, bearer and basic credentials, and the password part
 * of addresses with credentials. The key stays, the value becomes "***". Keys written with JSON
 * escapes and secrets inside percent-encoded nested addresses are found too.
 *
 * Bodies that are JSON are masked as JSON (by key, at any depth, also inside texts that hold
 * JSON). A text or body longer than its line is cut first and then masked by the text rules,
 * which treat the end as a cut: a quoted or unquoted value, or an address, still open there is
 * masked to the end, so a cut never leaves part of a secret behind. Every rule reads its input a
 * bounded number of times, so the cost grows with the input's length, never with its square.
 */
class NAS_REDACT_EXPORT Redact
{
public:
    static QString text(const QString &input);
    // At most maxChars long: the input is cut first, then masked.
    static QString text(const QString &input, int maxChars);
    // A request or answer body, at most maxChars long after masking; extraKeys are masked too.
    static QString json(const QByteArray &body, int maxChars = -1, const QStringList &extraKeys = {});
    // An address: the password of its user information and token-bearing query values.
    static QString address(const QString &url);
    // Whether values under this key are secrets: escapes and percent-encoding read through,
    // invisible characters dropped, case ignored, any other character a separator between words.
    static bool isSecretKey(const QString &key);
    // The headers that carry credentials, by name as sent. Their values are masked in logs, and
    // none of them follows a redirect to another origin.
    static const QList<QByteArray> &secretHeaders();
    // Whether a header's value is a secret: one of secretHeaders(), or any other whose name is a
    // secret key ("X-Auth-Token").
    static bool isSecretHeader(const QByteArray &name);
};
