/*
 * Swaps the CA list in Qt's default TLS configuration and records which file it came from.
 * trustOnly loads the file, installs its certificates and ends in setAuthorityFile, which stores
 * the path and raises the generation under one lock. A Scope saves path and configuration first
 * and puts both back at its end.
 */
#include "platform/tls_trust.h"

#include <QMutex>
#include <QSslCertificate>

#include <atomic>

namespace platform {

namespace {

QMutex s_trustMutex;
QString s_authorityFile;  // guarded by s_trustMutex
std::atomic<quint64> s_generation{0};

void setAuthorityFile(const QString &file)
{
    QMutexLocker lock(&s_trustMutex);
    s_authorityFile = file;
    ++s_generation;
}

}  // namespace

bool TlsTrust::trustOnly(const QString &pemFile)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (authorities.isEmpty())
        return false;
    // Set, the list replaces the system's: Qt then loads no system root on demand either.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(conf);
    // Comes after the configuration is installed, so whoever sees the new generation finds the new
    // authorities already in place.
    setAuthorityFile(pemFile);
    return true;
}

QString TlsTrust::authorityFile()
{
    QMutexLocker lock(&s_trustMutex);
    return s_authorityFile;
}

quint64 TlsTrust::generation()
{
    return s_generation.load();
}

TlsTrust::Scope::Scope(const QString &pemFile)
    : m_fileBefore(authorityFile()), m_configurationBefore(QSslConfiguration::defaultConfiguration())
{
    m_ok = trustOnly(pemFile);
}

TlsTrust::Scope::~Scope()
{
    // Runs even if ok() was false. The generation rises here too instead of going back to its
    // former value.
    QSslConfiguration::setDefaultConfiguration(m_configurationBefore);
    setAuthorityFile(m_fileBefore);
}

}  // namespace platform
