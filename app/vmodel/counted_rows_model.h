#pragma once

#include <QAbstractListModel>

/**
 * A list model whose rows are read on demand from a view model and of which only the count is
 * kept. Subclasses tell it the new count after each change: growth and shrinkage reach the view as
 * inserted and removed ranges at the end (so the view keeps its scroll position while pages
 * arrive), and every row left is reported changed.
 */
class CountedRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;

protected:
    // The count before any view is attached; no signal.
    void setInitialRowCount(int count) { m_count = count; }
    // Grows or shrinks the rows to count, then reports the rows left as changed.
    void resizeRows(int count);
    // Starts over with count rows (the view returns to its top).
    void resetRows(int count);

private:
    // The row count the view was last told of.
    int m_count = 0;
};
