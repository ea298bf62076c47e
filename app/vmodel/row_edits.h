#pragma once

#include <QVector>

/**
 * The smallest run of row removals and insertions that turns one list of rows into another, each
 * row named by a key (an item's address, a path's digest). Rows whose key is in both lists and
 * already in order stay where they are (the longest such run), so a list model that applies the
 * steps keeps their entries, and a view its scroll position and selection. Equal keys pair up in
 * order: the first in one list with the first in the other.
 */
struct RowEdit
{
    enum class Kind { remove, insert };
    Kind kind;
    // The first row the step touches, as the list stands when the step comes; an insertion brings
    // in the new list's rows at..at+count-1.
    int at;
    int count;

    bool operator==(const RowEdit &other) const = default;
};

// Removals come first, the last run first, then insertions from the top, so each step's rows are
// as the list stands after the steps before it.
QVector<RowEdit> rowEdits(const QVector<quint64> &before, const QVector<quint64> &after);
