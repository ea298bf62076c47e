#pragma once

#include <vmodel/counted_rows_model.h>

#include <functional>

class MvDiskDirectory;

// The folder rows of the cloud-disk picker: the name as the display text, the time of the last
// change under kSubtitleRole.
class CloneFolderRows : public CountedRowsModel
{
    Q_OBJECT
public:
    static constexpr int kSubtitleRole = Qt::UserRole + 1;
    using ItemAt = std::function<const MvDiskDirectory *(int row)>;

    explicit CloneFolderRows(ItemAt itemAt, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    void sync(int count) { resizeRows(count); }
    void restart(int count) { resetRows(count); }

private:
    ItemAt m_itemAt;
};
