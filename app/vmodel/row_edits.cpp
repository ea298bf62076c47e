#include "vmodel/row_edits.h"

#include <QHash>

#include <algorithm>

namespace {
// Indices (into seq) of a longest strictly increasing subsequence of seq.
QVector<int> longestIncreasing(const QVector<int> &seq)
{
    QVector<int> tailsIdx;
    QVector<int> prev(seq.size(), -1);
    for (int i = 0; i < seq.size(); ++i) {
        auto it = std::lower_bound(tailsIdx.begin(), tailsIdx.end(), seq[i],
                                   [&](int idx, int value) { return seq[idx] < value; });
        const int pos = int(it - tailsIdx.begin());
        if (pos > 0)
            prev[i] = tailsIdx[pos - 1];
        if (it == tailsIdx.end())
            tailsIdx.append(i);
        else
            *it = i;
    }
    QVector<int> out(tailsIdx.size());
    int k = tailsIdx.isEmpty() ? -1 : tailsIdx.last();
    for (int i = int(out.size()) - 1; i >= 0; --i) {
        out[i] = k;
        k = prev[k];
    }
    return out;
}
}  // namespace

QVector<RowEdit> rowEdits(const QVector<quint64> &before, const QVector<quint64> &after)
{
    // Where each key sits in the new list, in order, for pairing equal keys first to first.
    QHash<quint64, QVector<int>> positions;
    positions.reserve(after.size());
    for (int j = 0; j < after.size(); ++j) positions[after[j]].append(j);
    QHash<quint64, int> used;

    // Old rows that stay, with where they go; the longest run already in order stays put.
    QVector<int> oldIdx;
    QVector<int> newPos;
    for (int i = 0; i < before.size(); ++i) {
        const auto it = positions.constFind(before[i]);
        if (it == positions.constEnd())
            continue;
        int &n = used[before[i]];
        if (n < it->size()) {
            oldIdx.append(i);
            newPos.append(it->at(n++));
        }
    }
    QVector<bool> keep(before.size(), false);
    QVector<bool> kept(after.size(), false);
    for (int k : longestIncreasing(newPos)) {
        keep[oldIdx[k]] = true;
        kept[newPos[k]] = true;
    }

    QVector<RowEdit> edits;
    for (int i = int(before.size()) - 1; i >= 0;) {
        if (keep[i]) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !keep[first - 1]) --first;
        edits.append({RowEdit::Kind::remove, first, i - first + 1});
        i = first - 1;
    }
    // What is left is in the new list's order: the rows in between come in as runs.
    for (int j = 0; j < after.size();) {
        if (kept[j]) {
            ++j;
            continue;
        }
        int last = j;
        while (last + 1 < after.size() && !kept[last + 1]) ++last;
        edits.append({RowEdit::Kind::insert, j, last - j + 1});
        j = last + 1;
    }
    return edits;
}
