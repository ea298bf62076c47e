#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>

namespace testsupport {

// A certificate and its private key, both PEM.
struct TlsIdentity
{
    QByteArray certificatePem;
    QByteArray keyPem;
};

/**
 * A throw-away certificate authority made in memory when it is built (a fresh P-256 key, valid
 * from yesterday for a week), for stand-ins that speak TLS on loopback. Leaves it issues name
 * 127.0.0.1, 127.0.0.2 (a second host on loopback) and localhost. shared() is the one the suites trust; any other
 * instance is one no client trusts.
 */
class TestAuthority
{
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority &) = delete;
    TestAuthority &operator=(const TestAuthority &) = delete;

    static TestAuthority &shared();

    QByteArray certificatePem() const;
    QSslCertificate certificate() const;
    // A PEM file holding the certificate, for what trusts authorities by file (platform::TlsTrust);
    // written when first asked for, removed with the authority.
    QString pemFile() const;
    // A leaf for the loopback names; `expired`: its validity ended the day before.
    TlsIdentity issue(bool expired = false) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace testsupport
