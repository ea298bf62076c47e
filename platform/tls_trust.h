#pragma once

#include "platform/platform_export.h"

#include <QSslConfiguration>
#include <QString>

namespace platform {

/**
 * The certificate authorities every TLS road of the module checks its peers against: the HTTP
 * client and Qt's own network classes (through Qt's default TLS configuration), and the video
 * proxy's reads of its sources, through which the players get https media. Unset: the system's,
 * as in production. The host sets it once at start (the demo: the authority made for its run); a
 * test changes it within a Scope.
 */
class NAS_PLATFORM_EXPORT TlsTrust
{
public:
    // From now on only the authorities of this PEM file are trusted; false, and nothing changed,
    // when it holds none.
    static bool trustOnly(const QString &pemFile);
    // The PEM file trusted; empty: the system's authorities. Any thread.
    static QString authorityFile();
    // Changes whenever the trust does (trustOnly, a Scope ending), so that what was checked under
    // the former trust (a kept TLS connection) can be told from what is checked under this one.
    // Any thread.
    static quint64 generation();

    // trustOnly() while it lives (ok() says whether the file held an authority), and the trust
    // before back when it goes. Scopes nest.
    class Scope;
};

class NAS_PLATFORM_EXPORT TlsTrust::Scope
{
public:
    explicit Scope(const QString &pemFile);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_fileBefore;
    QSslConfiguration m_configurationBefore;
    bool m_ok = false;
};

}  // namespace platform
