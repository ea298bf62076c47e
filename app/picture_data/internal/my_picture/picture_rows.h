#pragma once

#include <vmodel/counted_rows_model.h>

/**
 * The rows of a photo list, one per entry of its controller (a day group or a photo). The
 * controller tells it the new count after each change; the painting reads the controller.
 */
class PictureRows : public CountedRowsModel
{
    Q_OBJECT
public:
    using CountedRowsModel::CountedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    // A first page starts the rows over (the view returns to its top); a later page grows them.
    void sync(int count, bool startOver);
};
