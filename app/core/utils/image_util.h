#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * Shrinks and encodes images where their bytes leave the module as text: a local picture handed
 * to a web page as a Base64 data address, and a photo sent for colouring as plain Base64 under a
 * byte budget. Decoding and encoding run on the thread pool; every failure is a null result after
 * a debug line, never a message to the user.
 */
class ImageUtil
{
public:
    // Files above this size are compressed before they become a data address.
    static constexpr qint64 kDataUrlBudget = 122880;
    static constexpr int kDataUrlRounds = 2;
    static constexpr int kBytesRounds = 5;

    // The file as "data:image/<type>;base64,..." after at most two rounds while it is over budget.
    static QCoro::Task<std::optional<QString>> compressImageBase64(QString path);
    // Plain Base64 of the bytes after at most five rounds while they exceed maxBytes (0 or less: none).
    static QCoro::Task<std::optional<QString>> compressBytesBase64(QByteArray bytes, qint64 maxBytes);
    // The bytes re-encoded once.
    static QCoro::Task<std::optional<QByteArray>> convertImageFormat(QByteArray bytes);
    // "jpeg" and "gif" by the suffix (any case), "png" for everything else.
    static QString toBase64Format(const QByteArray &bytes, const QString &suffix);

    // One round of the compressor: JPEG at quality 80, scaled down towards 1920 x 1080 and then
    // divided by the sample size. Runs on the calling thread; none when the bytes are no image.
    static std::optional<QByteArray> compress(const QByteArray &bytes, int sampleSize);
};
