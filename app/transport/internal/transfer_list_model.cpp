/*
 * Flattens three sections into one list of header, row and footer entries and reports their
 * changes to the view as small edits. A structure change goes through sync(), which builds the
 * wanted entries, applies the difference and then refreshes the headers. Item changes are gathered
 * and sent together when the frame timer fires. Rows of a windowed section store only their place
 * and look their object up at each use; the other rows store the object itself, and m_rowOf maps
 * it back to its row.
 */
#include "transport/internal/transfer_list_model.h"

#include "transport/internal/transfer_list_delegate.h"
#include "transport/internal/transfer_sections.h"

#include <vmodel/row_edits.h>

#include <algorithm>

namespace {
constexpr int kSections = 3;

// Gives each entry the identity the diff compares. The section is part of it, so an item at 0x1000
// has key 0x1001 in section 1 and 0x1002 in section 2, and moving between them is a removal and an
// insertion. Two bits hold the section, which limits this scheme to sections 0 to 3.
quint64 keyOf(TransferRowData::Kind kind, int section, QObject *item, int index)
{
    // A windowed row is its place: the top bit is no address.
    if (kind == TransferRowData::Kind::row && index >= 0)
        return (quint64(1) << 63) | (quint64(index) << 2) | quint64(section);
    // Headers and footers take small numbers no object address can have; an item's address is
    // aligned, so its low bits are free for the section.
    if (kind == TransferRowData::Kind::header)
        return quint64(1 + section);
    // Headers take 1 to 3 and footers 4 to 6.
    if (kind == TransferRowData::Kind::footer)
        return quint64(1 + kSections + section);
    return quint64(reinterpret_cast<quintptr>(item)) | quint64(section);
}
}  // namespace

TransferListModel::TransferListModel(TransferSections *sections, QObject *parent)
    : QAbstractListModel(parent), m_sections(sections), m_headers(kSections)
{
    connect(sections, &TransferSections::structureChanged, this, &TransferListModel::sync);
    connect(sections, &TransferSections::itemChanged, this, &TransferListModel::onItemChanged);
    connect(sections, &TransferSections::rowsRead, this, &TransferListModel::onRowsRead);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &TransferListModel::flushItemChanges);
    // Filled without insert signals, since no view can be attached during construction.
    m_entries = buildEntries();
    rebuildIndex();
    for (int s = 0; s < kSections; ++s) m_headers[s] = sections->header(s);
}

int TransferListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TransferListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == kRowDataRole)
        return QVariant::fromValue(rowData(index.row()));
    if (role == kHeightRole) {
        // Answered from the entry alone: measuring the list must not fetch the item of each row,
        // least of all in a windowed section.
        const Entry &e = m_entries.at(index.row());
        TransferRowData d;
        d.kind = e.kind;
        // A row's look follows its section.
        d.look = TransferRowData::Look(e.section);
        d.selectMode = m_selectMode;
        return TransferListDelegate::heightOf(d);
    }
    if (role == Qt::DisplayRole) {
        const TransferRowData d = rowData(index.row());
        return d.kind == TransferRowData::Kind::header ? d.title : d.name;
    }
    return {};
}

TransferRowData TransferListModel::rowData(int row) const
{
    const Entry &e = m_entries.at(row);
    TransferRowData d;
    if (e.kind == TransferRowData::Kind::header) {
        // Header text comes from the stored copy, so what is painted changes together with the
        // signal refreshHeaders sends.
        d = m_headers.value(e.section);
    } else if (e.kind == TransferRowData::Kind::footer) {
        d.footerVisible = true;
    } else if (m_sections) {
        QObject *item = e.index >= 0 ? m_sections->item(e.section, e.index) : e.item;
        if (item) {
            d = m_sections->rowData(item, e.section, m_selectMode);
        } else {
            // Not read yet: the row's frame with nothing in it.
            d.look = TransferRowData::Look(e.section);
        }
        d.selectMode = m_selectMode;
    }
    // Set last, because the assignments above replace the whole struct.
    d.kind = e.kind;
    d.section = e.section;
    return d;
}

QObject *TransferListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return nullptr;
    const Entry &e = m_entries.at(row);
    // Null for headers and footers, and for a windowed row whose object the sections cannot give.
    return e.index >= 0 && m_sections ? m_sections->item(e.section, e.index) : e.item;
}

int TransferListModel::rowOf(QObject *item) const
{
    // The map is rebuilt at the first lookup after a diff, not on every diff.
    if (m_indexDirty)
        const_cast<TransferListModel *>(this)->rebuildIndex();
    const int row = m_rowOf.value(item, -1);
    if (row >= 0 || !m_sections)
        return row;
    // Windowed rows are not in the map, so their row is worked out from their place: with the
    // section's first row at 7, place 3 is row 10.
    for (int s = 0; s < kSections; ++s) {
        if (!m_sections->windowed(s))
            continue;
        const int index = m_sections->indexOf(s, item);
        const int first = firstRowOf(s);
        if (index >= 0 && first >= 0 && first + index < m_entries.size())
            return first + index;
    }
    return -1;
}

int TransferListModel::firstRowOf(int section) const
{
    for (int r = 0; r < m_entries.size(); ++r) {
        const Entry &e = m_entries.at(r);
        if (e.kind == TransferRowData::Kind::row && e.section == section)
            return r;
        // Entries are ordered by section, so nothing after a later section can match.
        if (e.section > section)
            break;
    }
    return -1;
}

void TransferListModel::onRowsRead(int section, int first, int count)
{
    const int start = firstRowOf(section);
    if (start < 0 || count <= 0)
        return;
    // The place is relative to the section: a section starting at row 5 that reports 10 rows from
    // place 20 repaints rows 25 to 34, cut to the end of the list.
    const int last = qMin(int(m_entries.size()) - 1, start + first + count - 1);
    if (start + first <= last)
        emit dataChanged(index(start + first), index(last), {kRowDataRole, Qt::DisplayRole});
}

void TransferListModel::setSelectMode(bool on)
{
    if (m_selectMode == on)
        return;
    // A layout change, not a data change, because rows in progress go from 78 to 70 high and the
    // view has to measure again. The flag must flip between the two signals.
    emit layoutAboutToBeChanged();
    m_selectMode = on;
    emit layoutChanged();
}

QVector<TransferListModel::Entry> TransferListModel::buildEntries() const
{
    QVector<Entry> out;
    if (!m_sections)
        return out;
    int total = 0;
    for (int s = 0; s < kSections; ++s) total += m_sections->rowCount(s) + 2;
    out.reserve(total);
    for (int s = 0; s < kSections; ++s) {
        const int n = m_sections->rowCount(s);
        if (!m_sections->header(s).title.isEmpty())
            out.append({TransferRowData::Kind::header, s, nullptr});
        if (m_sections->windowed(s)) {
            // Only the place is stored, so building the list reads none of these rows.
            for (int i = 0; i < n; ++i) out.append({TransferRowData::Kind::row, s, nullptr, i});
        } else {
            for (int i = 0; i < n; ++i) out.append({TransferRowData::Kind::row, s, m_sections->item(s, i)});
        }
        if (m_sections->hasFooter(s))
            out.append({TransferRowData::Kind::footer, s, nullptr});
    }
    return out;
}

void TransferListModel::sync()
{
    if (!m_sections)
        return;
    const QVector<Entry> next = buildEntries();
    if (next != m_entries)
        applyDiff(next);
    // A windowed section's places may show other rows now (one finished ahead of them).
    for (int s = 0; s < kSections; ++s) {
        if (!m_sections->windowed(s))
            continue;
        const int first = firstRowOf(s);
        const int n = m_sections->rowCount(s);
        if (first >= 0 && n > 0)
            emit dataChanged(index(first), index(qMin(int(m_entries.size()) - 1, first + n - 1)), {kRowDataRole});
    }
    // Runs after the diff, so that a header inserted just now is found and gets its repaint.
    refreshHeaders();
}

void TransferListModel::refreshHeaders()
{
    for (int s = 0; s < kSections; ++s) {
        const TransferRowData h = m_sections->header(s);
        const TransferRowData &old = m_headers[s];
        if (h.title == old.title && h.buttonTitle == old.buttonTitle)
            continue;
        // Kept even if the section has no header entry, so the copy is right when one appears.
        m_headers[s] = h;
        for (int r = 0; r < m_entries.size(); ++r) {
            if (m_entries[r].kind == TransferRowData::Kind::header && m_entries[r].section == s) {
                emit dataChanged(index(r), index(r), {kRowDataRole, Qt::DisplayRole});
                break;
            }
        }
    }
}

void TransferListModel::applyDiff(const QVector<Entry> &next)
{
    QVector<quint64> before;
    before.reserve(m_entries.size());
    for (const Entry &e : std::as_const(m_entries)) before.append(keyOf(e.kind, e.section, e.item, e.index));
    QVector<quint64> after;
    after.reserve(next.size());
    for (const Entry &e : next) after.append(keyOf(e.kind, e.section, e.item, e.index));
    // The edits are applied in the order given, each position counting in the list as the earlier
    // edits left it.
    for (const RowEdit &edit : rowEdits(before, after)) {
        const int last = edit.at + edit.count - 1;
        if (edit.kind == RowEdit::Kind::remove) {
            beginRemoveRows({}, edit.at, last);
            // The entries may change only between the begin and end calls, or the view's row count
            // goes wrong.
            m_entries.remove(edit.at, edit.count);
            endRemoveRows();
        } else {
            beginInsertRows({}, edit.at, last);
            m_entries.insert(edit.at, edit.count, Entry{});
            // The same position is used in both lists, so this relies on rowEdits giving each
            // insertion its final place in the new list.
            std::copy(next.cbegin() + edit.at, next.cbegin() + last + 1, m_entries.begin() + edit.at);
            endInsertRows();
        }
    }
    m_indexDirty = true;
}

void TransferListModel::rebuildIndex()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_entries.size());
    for (int r = 0; r < m_entries.size(); ++r) {
        if (m_entries[r].item)
            m_rowOf.insert(m_entries[r].item, r);
    }
    m_indexDirty = false;
}

void TransferListModel::onItemChanged(QObject *item)
{
    // Keyed by the object, so repeated reports within one frame become a single repaint.
    m_changedItems.insert(item, item);
    // A running timer is not restarted; a steady stream of reports would otherwise keep pushing
    // the repaint back.
    if (!m_frameTimer.isActive())
        m_frameTimer.start();
}

void TransferListModel::flushItemChanges()
{
    QVector<int> rows;
    rows.reserve(m_changedItems.size());
    for (const QPointer<QObject> &item : std::as_const(m_changedItems)) {
        // The item may have been destroyed while it waited for the timer.
        if (!item)
            continue;
        const int row = rowOf(item);
        if (row >= 0)
            rows.append(row);
    }
    // Cleared before the signals go out, so a change reported in answer to them waits for the next
    // flush and is not lost.
    m_changedItems.clear();
    std::sort(rows.begin(), rows.end());
    for (int row : std::as_const(rows)) emit dataChanged(index(row), index(row), {kRowDataRole});
}
