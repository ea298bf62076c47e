/*
 * Encrypts UTF-8 text with AES in ECB mode through OpenSSL. Both public methods go through aesEcb,
 * which chooses the cipher by key length and reports failure as an empty result plus an error
 * text; aesEncode then falls back to its input, while aesEncrypt logs the error and returns
 * nothing.
 */
#include "core/utils/encrypt_util.h"

#include "core/config/config.h"
#include "core/logger/log.h"

#include <QCryptographicHash>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace {
std::optional<QByteArray> aesEcb(const QByteArray &plain, const QByteArray &key, QString *error)
{
    const EVP_CIPHER *cipher = nullptr;
    switch (key.size()) {
        case 16:
            cipher = EVP_aes_128_ecb();
            break;
        case 24:
            cipher = EVP_aes_192_ecb();
            break;
        case 32:
            cipher = EVP_aes_256_ecb();
            break;
        default:
            *error = QStringLiteral("invalid key length %1").arg(key.size());
            return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: 5 bytes of text become 16, and 16
    // become 32.
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                           nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1) {
        *error = QString::fromLatin1(ERR_error_string(ERR_get_error(), nullptr));
        return std::nullopt;
    }
    // The final call overwrites len and must write its padded block behind these bytes, so the
    // count is saved first.
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &len) != 1) {
        *error = QString::fromLatin1(ERR_error_string(ERR_get_error(), nullptr));
        return std::nullopt;
    }
    total += len;
    out.truncate(total);
    return out;
}
}  // namespace

QString ZvEncryptUtils::aesEncode(const QString &text, const QString &key)
{
    QString error;
    const auto bytes = aesEcb(text.toUtf8(), key.toUtf8(), &error);
    if (!bytes)
        return text;
    return QString::fromLatin1(bytes->toBase64());
}

std::optional<QString> ZvEncryptUtils::aesEncrypt(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // MD5 yields 16 bytes whatever the length of the key text, so aesEcb takes its AES-128 branch.
    const QByteArray key = QCryptographicHash::hash(Config::cipherKeyText().toUtf8(), QCryptographicHash::Md5);
    QString error;
    const auto bytes = aesEcb(text.toUtf8(), key, &error);
    if (!bytes) {
        Log::shared().warning(QStringLiteral("cipher"), QStringLiteral("encrypt error"), error,
                              QStringLiteral("aesEncrypt"));
        return std::nullopt;
    }
    // Latin-1 maps each byte to the character of the same code; decoding as UTF-8 would replace
    // invalid sequences and lose cipher bytes.
    return QString::fromLatin1(*bytes);
}
