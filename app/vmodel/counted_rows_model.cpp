/*
 * Tells an attached view about list changes in one of two modes. Position-named models keep just a
 * count, while keyed models keep the keys and digests last told and compare them with a fresh
 * read. Both follow Qt's begin, update, end order, so rowCount() agrees with each signal. The view
 * model is already in its final state when the telling starts, so m_untold or m_source translates
 * rows in between and is empty again afterwards.
 */
#include "vmodel/counted_rows_model.h"

#include "vmodel/row_edits.h"

#include <algorithm>
#include <numeric>
#include <utility>

int CountedRowsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A keyed model counts the rows told so far, not those of the view model, so the number moves
    // with each step of resizeRows.
    return m_byPosition ? m_count : int(m_keys.size());
}

// Runs while m_source is empty, so a subclass that reads through sourceRow() gets the view model's
// rows unshifted.
void CountedRowsModel::read(int count, QVector<quint64> &keys, QVector<std::optional<quint64>> &digests) const
{
    keys.resize(count);
    digests.resize(count);
    for (int r = 0; r < count; ++r) {
        keys[r] = rowKey(r);
        digests[r] = rowDigest(r);
    }
}

void CountedRowsModel::setInitialRowCount(int count)
{
    if (m_byPosition)
        m_count = count;
    else
        read(count, m_keys, m_digests);
}

void CountedRowsModel::insertRowsAt(const QList<qsizetype> &rows)
{
    Q_ASSERT(m_byPosition);
    // Set before the first signal, because the view may read rows as soon as one range is told.
    // For rows 1, 2, 5 the ranges told are 1-2 and then 5.
    m_untold = rows;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype last = i;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1) ++last;
        beginInsertRows({}, int(rows.at(i)), int(rows.at(last)));
        m_count += int(last - i + 1);
        // The told rows leave the front before endInsertRows, whose listeners may read rows at
        // once through sourceRow().
        m_untold.remove(0, last - i + 1);
        endInsertRows();
        i = last + 1;
    }
    m_untold.clear();
}

int CountedRowsModel::positionSourceRow(int row) const
{
    // The view model already holds every inserted row: a row the view knows lies past those of
    // them not told yet that come before it.
    qsizetype at = row;
    // With 1, 2, 5 untold, row 1 moves to 2, then 3, and stops there as 5 lies beyond; row 3 ends
    // at 6. The early break needs ascending positions.
    for (const qsizetype untold : m_untold) {
        if (untold > at)
            break;
        ++at;
    }
    return int(at);
}

void CountedRowsModel::resizeRows(int count)
{
    if (m_byPosition) {
        const int before = m_count;
        if (count > before) {
            beginInsertRows({}, before, count - 1);
            m_count = count;
            endInsertRows();
        } else if (count < before) {
            beginRemoveRows({}, count, before - 1);
            m_count = count;
            endRemoveRows();
        }
        // Nothing tells what the rows show: those that stayed may all have changed.
        if (const int stayed = std::min(before, count); stayed > 0)
            emit dataChanged(index(0), index(stayed - 1));
        return;
    }
    QVector<quint64> keys;
    QVector<std::optional<quint64>> digests;
    read(count, keys, digests);
    // The steps are applied in order: a removal's position counts in the list as earlier removals
    // left it, an insertion's is the row's final position. Removals therefore have to come before
    // insertions.
    const QVector<RowEdit> edits = rowEdits(m_keys, keys);
    // The rows that stay, old and new, in order: the ones no step removes and no step brings in.
    QVector<bool> staysOld(m_keys.size(), true);
    QVector<bool> staysNew(count, true);
    {
        // Maps the current position to the original row, so two removals at 1 mark original rows 1
        // and 2.
        QVector<int> old(m_keys.size());
        std::iota(old.begin(), old.end(), 0);
        for (const RowEdit &edit : edits) {
            if (edit.kind == RowEdit::Kind::remove) {
                for (int x = 0; x < edit.count; ++x) staysOld[old[edit.at + x]] = false;
                old.remove(edit.at, edit.count);
            } else {
                std::fill(staysNew.begin() + edit.at, staysNew.begin() + edit.at + edit.count, false);
            }
        }
    }
    // Old keys 5, 6, 7 becoming 5, 7, 8 give 0, -1, 1: the middle row goes and the last one moves
    // up.
    m_source.fill(-1, m_keys.size());
    for (int i = 0, j = 0; i < staysOld.size(); ++i) {
        if (!staysOld[i])
            continue;
        while (!staysNew[j]) ++j;
        m_source[i] = j++;
    }
    // Which rows came in now: the view builds those anyway, so only the others can be changed.
    QVector<bool> fresh(m_keys.size(), false);
    for (const RowEdit &edit : edits) {
        const int last = edit.at + edit.count - 1;
        if (edit.kind == RowEdit::Kind::remove) {
            beginRemoveRows({}, edit.at, last);
            m_keys.remove(edit.at, edit.count);
            m_digests.remove(edit.at, edit.count);
            fresh.remove(edit.at, edit.count);
            m_source.remove(edit.at, edit.count);
            endRemoveRows();
        } else {
            beginInsertRows({}, edit.at, last);
            m_keys.insert(edit.at, edit.count, 0);
            std::copy(keys.cbegin() + edit.at, keys.cbegin() + last + 1, m_keys.begin() + edit.at);
            // An empty digest is enough here, since fresh keeps the row out of the change check.
            m_digests.insert(edit.at, edit.count, std::nullopt);
            fresh.insert(edit.at, edit.count, true);
            m_source.insert(edit.at, edit.count, 0);
            std::iota(m_source.begin() + edit.at, m_source.begin() + last + 1, edit.at);
            endInsertRows();
        }
    }
    // Cleared before dataChanged, as rows now match the view model one to one.
    m_source.clear();
    // The old digests went through the same removals and insertions as the keys, so before[r] and
    // digests[r] belong to the same row.
    const QVector<std::optional<quint64>> before = std::exchange(m_digests, digests);
    const auto changed = [&](int r) { return !fresh[r] && (!digests[r] || !before[r] || *digests[r] != *before[r]); };
    // Each run of neighbouring changed rows is one range.
    for (int r = 0; r < count;) {
        if (!changed(r)) {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < count && changed(last + 1)) ++last;
        emit dataChanged(index(r), index(last));
        r = last + 1;
    }
}

void CountedRowsModel::resetRows(int count)
{
    beginResetModel();
    if (m_byPosition)
        m_count = count;
    else
        read(count, m_keys, m_digests);
    endResetModel();
}
