#pragma once

#include <QString>

#include <optional>

// AES helpers of the account service and the shop link.
class ZvEncryptUtils
{
public:
    // AES-ECB/PKCS7 with the UTF-8 bytes of key (16, 24 or 32 bytes), as Base64; the input
    // unchanged on any failure.
    static QString aesEncode(const QString &text, const QString &key);
    // AES-128-ECB/PKCS7 keyed by the MD5 of the configured key text; one character per cipher
    // byte (codes 0-255). None for an empty text or on failure (logged under "cipher").
    static std::optional<QString> aesEncrypt(const QString &text);
};
