#pragma once

#include <QByteArray>
#include <QString>

/**
 * What makes a proxy address one this process handed out: the address carries, beside the source,
 * a key that is an HMAC of the source under a secret made at random once per process. The server
 * serves only addresses whose key matches, so a web page cannot make the proxy fetch an address
 * of its choosing, and one converted address does not open any other.
 */
class QZVTProxyKey
{
public:
    // The key of a source, written as in the address ("url" value as escaped there).
    static QString keyFor(const QString &escapedSource);
    // Whether key is the key of the source; compares in constant time.
    static bool matches(const QString &escapedSource, const QString &key);
};
