#pragma once

#include <vmodel/counted_rows_model.h>

#include <functional>

/**
 * The rows of the notice list: only the count is kept, each row is read from the controller when
 * painted. Qt::DisplayRole answers the notice's title.
 */
class SystemNoticeRows : public CountedRowsModel
{
    Q_OBJECT
public:
    using TitleOf = std::function<QVariant(int row)>;
    explicit SystemNoticeRows(TitleOf titleOf, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    void sync(int count) { resizeRows(count); }

private:
    TitleOf m_titleOf;
};
