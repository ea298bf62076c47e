/*
 * Derives and checks the keys of proxy addresses; matches() recomputes the key through keyFor(),
 * so both sides rest on the same per-process secret.
 */
#include "QZVideoTransformer/qzvt_proxy_key.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace {

const QByteArray &processSecret()
{
    static const QByteArray secret = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        // fillRange counts 32-bit words, so 32 bytes are 8 of them.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return bytes;
    }();
    return secret;
}

}  // namespace

QString QZVTProxyKey::keyFor(const QString &escapedSource)
{
    const QByteArray mac =
        QMessageAuthenticationCode::hash(escapedSource.toUtf8(), processSecret(), QCryptographicHash::Sha256);
    // Half of the 32-byte digest is kept, giving 32 hex digits.
    return QString::fromLatin1(mac.left(16).toHex());
}

bool QZVTProxyKey::matches(const QString &escapedSource, const QString &key)
{
    const QByteArray expected = keyFor(escapedSource).toLatin1();
    const QByteArray given = key.toLatin1();
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    // No early exit: the time taken must not tell where the first difference lies.
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected.at(i) ^ given.at(i));
    return difference == 0;
}
