#pragma once

#include <QList>

#include <optional>

/**
 * Where a window of a list's finished history is read from: next to a row whose sort key is
 * known, or from either end of the list, never by counting rows from the top. The rows come back
 * in the list's order whichever way they were read.
 */
struct HistorySeek
{
    enum class Toward { End, Start };
    // End: the rows after `from` in the list's order (from the top when there is no key).
    // Start: the rows before `from` (from the bottom when there is no key).
    Toward toward = Toward::End;
    std::optional<QList<qint64>> from;
    // Rows passed over, key by key, before the window starts: a jump with no neighbour read.
    qint64 skip = 0;
    // Rows in the window; -1 for every row up to the end.
    qint64 limit = 64;
};
