#include "upload/upload_piece_entity.h"

#include <array>

void UploadPieceEntity::updateStatus(int value)
{
    status = value;
    if (value == 3)
        fail();
}

QString UploadPieceEntity::fileSizeToPieces(qint64 size)
{
    if (size <= 0)
        return {};
    const qint64 count = size / kPieceSize + (size % kPieceSize ? 1 : 0);
    // Every queued row holds its map until its pieces are sent: maps of files up to 128 MiB are
    // shared, so a pick of photos holds a handful of strings, not one each.
    static constexpr qint64 kShared = 64;
    static const std::array<QString, kShared + 1> shared = [] {
        std::array<QString, kShared + 1> maps;
        for (qint64 n = 1; n <= kShared; ++n) maps[size_t(n)] = QString(n, QLatin1Char('0'));
        return maps;
    }();
    if (count <= kShared)
        return shared[size_t(count)];
    return QString(count, QLatin1Char('0'));
}
