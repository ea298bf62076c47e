#pragma once

#include <QString>

/**
 * One piece of a file under upload: bytes [start, end). `sent` is set by a transport once the
 * piece's bytes were accepted; `failCount` counts failed attempts of this piece.
 */
struct UploadPieceEntity
{
    static constexpr qint64 kPieceSize = 2097152;

    int index = 0;
    qint64 start = 0;
    qint64 end = 0;
    int status = 0;
    bool sent = false;
    int failCount = 0;

    void fail() { ++failCount; }
    // 3 marks a failed attempt.
    void updateStatus(int value);
    // One "0" per started piece; "" for 0 bytes or less.
    static QString fileSizeToPieces(qint64 size);
};
