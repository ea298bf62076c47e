#pragma once

#include <QString>

/**
 * Masks secrets in text bound for logs, crash reports or the console: values of password and
 * token keys (query parameters, JSON members, "key: value" forms), bearer tokens and the password
 * part of addresses with credentials. The key stays, the value becomes "***".
 */
class Redact
{
public:
    static QString text(const QString &input);
};
