/*
 * Answers the display role with the bare row number, and turns a new count into a reset or a
 * resize.
 */
#include "picture_data/internal/my_picture/picture_rows.h"

QVariant PictureRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return index.row();
}

void PictureRows::sync(int count, bool startOver)
{
    if (startOver)
        resetRows(count);
    else
        resizeRows(count);
}
