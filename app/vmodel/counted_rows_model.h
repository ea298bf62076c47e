#pragma once

#include <QAbstractListModel>
#include <QVector>

#include <optional>

/**
 * A list model whose rows are read on demand from a view model; of each row only its key and a
 * digest of what it shows are kept. Subclasses tell it the new count after each change and it
 * reads the rows again: rows that went or came reach the view as removed and inserted ranges (see
 * rowEdits; pages arriving at the end are inserted there, so the view keeps its scroll position),
 * and of the rows that stayed only those whose digest changed are reported changed.
 */
class CountedRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;

protected:
    // The count before any view is attached; no signal.
    void setInitialRowCount(int count);
    // Reads the count rows again and reports what differs from what the view was told of.
    void resizeRows(int count);
    // Starts over with count rows (the view returns to its top).
    void resetRows(int count);
    // Rows are named by their position and show nothing a digest tells: only their count is kept
    // (no per-row record), and resizeRows tells a change of count as rows inserted or removed at
    // the end, the rows that stayed as changed. Called before setInitialRowCount.
    void setNamedByPosition() { m_byPosition = true; }
    // Rows came in at these positions (ascending, as the list stands afterwards) and no other row
    // changed: told as inserted ranges, at a cost that follows the rows that came, not the list.
    // Position-named models only.
    void insertRowsAt(const QList<qsizetype> &rows);
    // The view model's row that a row of this model shows. The same row, but while a change
    // reaches the view step by step the view model is already at its end: a row that stays answers
    // where it went, one about to go -1. Keyed subclasses read their rows through it.
    int sourceRow(int row) const
    {
        if (m_byPosition)
            return positionSourceRow(row);
        return m_source.isEmpty() ? row : m_source.value(row, -1);
    }

    // What names a row across changes (a path's digest, an id). By default its position, so rows
    // only come and go at the end.
    virtual quint64 rowKey(int row) const { return quint64(row); }
    // A digest of everything the row shows. None (the default): the row is reported changed after
    // every change.
    virtual std::optional<quint64> rowDigest(int row) const
    {
        Q_UNUSED(row);
        return std::nullopt;
    }

private:
    void read(int count, QVector<quint64> &keys, QVector<std::optional<quint64>> &digests) const;
    // sourceRow() of a position-named model: past the rows still to be inserted.
    int positionSourceRow(int row) const;

    // What the view was last told of, row by row.
    QVector<quint64> m_keys;
    QVector<std::optional<quint64>> m_digests;
    // While a change is being told: sourceRow() of each row.
    QVector<int> m_source;
    // Named by position: the count is all that is kept.
    bool m_byPosition = false;
    int m_count = 0;
    // While insertRowsAt tells its ranges: the rows not told yet, ascending.
    QList<qsizetype> m_untold;
};
