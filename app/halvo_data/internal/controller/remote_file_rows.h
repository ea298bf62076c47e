#pragma once

#include <vmodel/counted_rows_model.h>

#include <functional>

class RemoteFileSystem;

// The rows of the recordings browser's current level: the entry's name as the display text.
class RemoteFileRows : public CountedRowsModel
{
    Q_OBJECT
public:
    using ItemAt = std::function<const RemoteFileSystem *(int row)>;

    explicit RemoteFileRows(ItemAt itemAt, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    void sync(int count) { resizeRows(count); }
    void restart(int count) { resetRows(count); }

private:
    ItemAt m_itemAt;
};
