#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Small text and checksum helpers of the transfer, link and input code.
class StringUtil
{
public:
    // Lowercase hexadecimal MD5 of the file's content, read off the UI thread; "" when the file is
    // missing or cannot be read.
    static QCoro::Task<QString> getFileMD5(QString path);
    // Base64 (standard alphabet, padded) of the bytes the hexadecimal text spells; nothing when
    // the text is not hexadecimal.
    static std::optional<QString> encodeBase64(const QString &hex);
    // Length of the text's UTF-8 encoding in bytes.
    static int getByteLength(const QString &text);
    static bool isNetworkURL(const QString &text);
};
