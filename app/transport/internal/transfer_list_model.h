#pragma once

#include "transport/internal/transfer_row_data.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVector>

class TransferSections;

/**
 * The flat list a transfer tab shows: header 1, rows 1, footer 1, header 2, rows 2, footer 2,
 * header 3, rows 3, hidden parts taking no entry. Changes of items are gathered for one frame
 * (kFrameMs) and then reach the view as one dataChanged per changed entry, so progress ticks,
 * however often they come, repaint a row at most once a frame; a change of the sections becomes
 * the smallest run of row removals and insertions that turns the old list into the new one (items
 * that stay keep their entries), so progress never rebuilds a long list and a moved row does not
 * reset the view. A windowed section's rows are entries by place: what they show is asked for
 * when painted, and a row not read yet shows empty until its window is read.
 */
class TransferListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int kRowDataRole = Qt::UserRole + 1;
    // The entry's height, answered without building the row (the view asks for every row).
    static constexpr int kHeightRole = Qt::UserRole + 2;
    // How long item changes are gathered before the view hears of them: one frame.
    static constexpr int kFrameMs = 16;

    explicit TransferListModel(TransferSections *sections, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    TransferRowData rowData(int row) const;
    QObject *itemAt(int row) const;
    int rowOf(QObject *item) const;

    bool selectMode() const { return m_selectMode; }
    // Row looks and heights change with the mode.
    void setSelectMode(bool on);

    // Re-reads the sections (they announce changes themselves; tests and the first build call it).
    void sync();

private:
    struct Entry
    {
        TransferRowData::Kind kind;
        int section;
        QObject *item;
        int index = -1;  // the place in a windowed section
        bool operator==(const Entry &other) const
        {
            return kind == other.kind && section == other.section && item == other.item && index == other.index;
        }
    };
    QVector<Entry> buildEntries() const;
    void applyDiff(const QVector<Entry> &next);
    void rebuildIndex();
    void refreshHeaders();
    void onItemChanged(QObject *item);
    void flushItemChanges();
    void onRowsRead(int section, int first, int count);
    // The entry row of a windowed section's first place; -1 without rows.
    int firstRowOf(int section) const;

    QPointer<TransferSections> m_sections;
    QVector<Entry> m_entries;
    QHash<QObject *, int> m_rowOf;
    QVector<TransferRowData> m_headers;  // the header texts last shown, by section
    // Items changed since the last flush, watched: one gone meanwhile is never looked up again.
    QHash<QObject *, QPointer<QObject>> m_changedItems;
    QTimer m_frameTimer;
    bool m_selectMode = false;
    bool m_indexDirty = false;
};
