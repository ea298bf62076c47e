#include "upload/upload_piece_entity.h"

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
    return QString(count, QLatin1Char('0'));
}
