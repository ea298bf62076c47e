/*
 * Builds a self-signed certificate authority with OpenSSL and issues server certificates under it,
 * handing both out as PEM text. The constructor makes the authority's key and certificate once;
 * issue() then signs a fresh key's certificate with them, through the same builder that made the
 * authority. OpenSSL objects stay inside, owned by the private struct or freed in the call that
 * made them, so callers only get Qt values. A checked OpenSSL step that fails ends the process.
 */
#include "tests/support/test_authority.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {
namespace {
constexpr long kDay = 24 * 60 * 60;

// Never returns, so callers go on after a check without a error path of their own.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "test authority: %s failed\n", what);
    std::abort();
}

EVP_PKEY *newKey()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        fail("EVP_EC_gen");
    return key;
}

// The context gives OpenSSL both certificates, because a value such as "hash" is computed from the
// subject's public key and not read from the text.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        fail("X509_add_ext");
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `commonName`, valid [from, to] seconds from now, signed by
// `issuerKey` under `issuer` (itself when null).
X509 *newCertificate(EVP_PKEY *key, const char *commonName, long from, long to, X509 *issuer, EVP_PKEY *issuerKey)
{
    X509 *cert = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    BIGNUM *serial = BN_new();
    BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), from);
    X509_gmtime_adj(X509_getm_notAfter(cert), to);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("nas test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    // When self-signed, the issuer name is copied from the certificate's own subject, so the
    // subject entries must be added before this.
    X509 *signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (!issuer) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
    }
    // Hashes the public key, so X509_set_pubkey must have run by now.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    // Signing comes last: the signature covers every field above, and a later change would
    // invalidate it.
    if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()))
        fail("X509_sign");
    return cert;
}

QByteArray fromBio(BIO *bio)
{
    // Points into the BIO's own memory, so the bytes are copied out before the BIO is freed.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, qsizetype(size));
    BIO_free(bio);
    return out;
}

QByteArray certificateText(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return fromBio(bio);
}

QByteArray keyText(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and loads without a passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return fromBio(bio);
}
}  // namespace

struct TestAuthority::Private
{
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    std::unique_ptr<QTemporaryDir> pemFolder;
};

TestAuthority::TestAuthority() : d(std::make_unique<Private>())
{
    d->key = newKey();
    d->cert = newCertificate(d->key, "nas test authority", -kDay, 7 * kDay, nullptr, nullptr);
}

TestAuthority::~TestAuthority()
{
    X509_free(d->cert);
    EVP_PKEY_free(d->key);
}

TestAuthority &TestAuthority::shared()
{
    static TestAuthority authority;
    return authority;
}

QByteArray TestAuthority::certificatePem() const
{
    return certificateText(d->cert);
}

QSslCertificate TestAuthority::certificate() const
{
    return QSslCertificate(certificatePem(), QSsl::Pem);
}

QString TestAuthority::pemFile() const
{
    // Later calls return the same path without writing again. The file closes at the end of this
    // block, which flushes it before the path is handed out.
    if (!d->pemFolder) {
        d->pemFolder = std::make_unique<QTemporaryDir>();
        QFile file(d->pemFolder->filePath(QStringLiteral("authority.pem")));
        if (!file.open(QIODevice::WriteOnly) || file.write(certificatePem()) < 0)
            fail("writing the authority's PEM file");
    }
    return d->pemFolder->filePath(QStringLiteral("authority.pem"));
}

TlsIdentity TestAuthority::issue(bool expired) const
{
    EVP_PKEY *key = newKey();
    // Expired runs from -259200 to -86400 seconds from now, a two-day validity that ended a day
    // ago; otherwise from -86400 to 604800.
    X509 *cert = expired ? newCertificate(key, "127.0.0.1", -3 * kDay, -kDay, d->cert, d->key)
                         : newCertificate(key, "127.0.0.1", -kDay, 7 * kDay, d->cert, d->key);
    TlsIdentity identity{certificateText(cert), keyText(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

}  // namespace testsupport
