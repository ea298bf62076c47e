#pragma once

#include "transfer_base/db/history_seek.h"
#include "transfer_base/history_windows.h"
#include "transfer_base/internal/db/db_result.h"
#include <http/request_scope.h>

#include <QCoroTask>
#include <QList>
#include <QSet>

#include <functional>
#include <iterator>
#include <map>
#include <optional>

/**
 * The finished section of a transfer list (upload or download): the run's own finished rows, held
 * by the list and newest of all, then the history read from the records a window at a time around
 * what is shown, so memory follows the screen, not the history.
 *
 * A window is read by key from a neighbouring window's edge row (or from either end of the list;
 * a jump far from both walks there key by key), so every window costs the same wherever it lies.
 * A window whose read failed is not kept: its rows are read again the next time they are shown,
 * never left blank. A read begun before the places moved (shifted) is dropped. A window keeps its
 * rows' records and makes a row's item only when the row is asked for: a jump or a screen shows a
 * few rows of a window, not all of them.
 *
 * Item is a QObject the list owns (its parent); Row is a record as the records hold it.
 */
template <class Row, class Item>
class HistoryList
{
public:
    static constexpr int kWindowRows = 64;
    using Key = QList<qint64>;

    struct Source
    {
        // Reads a window; the rows come in the list's order.
        std::function<QCoro::Task<DbResult<QList<Row>>>(HistorySeek)> read;
        // A row's sort key, the last part unique.
        std::function<Key(const Row &)> keyOf;
        // A new item of the list for a history row (ticked when its row is).
        std::function<Item *(const Row &)> make;
        // Rows [first, first + count) of the section were read and can be shown.
        std::function<void(int first, int count)> shown;
        // A window could not be read.
        std::function<void(const QString &error)> failed;
    };

    // recent: the list's own finished items, head first; work: runs the reads (the list's scope).
    HistoryList(const QList<Item *> *recent, RequestScope *work, int keptWindows, Source source)
        : m_recent(recent), m_work(work), m_windows(keptWindows), m_source(std::move(source))
    {
    }

    // The records hold `stored` finished rows beyond the list's own.
    void load(int stored) { m_stored = stored; }
    // A file we may only read: its finished rows, held whole in list order.
    void hold(QList<Row> rows)
    {
        m_stored = int(rows.size());
        m_held = std::move(rows);
    }
    bool holdsRows() const { return m_held.has_value(); }
    const std::optional<QList<Row>> &heldRows() const { return m_held; }
    // Finished rows in the records that the list does not hold itself.
    int stored() const { return m_stored; }
    // One stored row went from the records.
    void forgetStored() { m_stored = qMax(0, m_stored - 1); }
    // Rows in the section.
    int count() const { return int(m_recent->size()) + m_stored; }

    // The item at `index`; nullptr for a row not read yet, whose window is then read (shown follows).
    Item *rowAt(int index)
    {
        if (index < 0 || index >= count())
            return nullptr;
        if (index < m_recent->size())
            return m_recent->at(index);
        const int first = index - index % kWindowRows;
        if (auto *window = m_windows.touch(first)) {
            const int at = index - first;
            if (at >= window->items.size())
                return nullptr;
            if (std::optional<Row> &row = window->rows[at]) {
                Item *item = m_source.make(*row);
                row.reset();
                window->items[at] = item;
                window->owned.append(item);
            }
            return window->items.at(at).data();
        }
        if (!m_reading.contains(first)) {
            m_reading.insert(first);
            read(first);
        }
        return nullptr;
    }

    // The place of an item read for the history; -1 when no held window shows it.
    int indexOf(const Item *item) const { return m_windows.indexOf(item); }
    // Items made for the rows asked for in the windows held.
    int heldItems() const { return m_windows.ownedCount(); }
    template <class F>
    void forEachOwned(F f) const
    {
        m_windows.forEachOwned(f);
    }

    // Every place moved (a row finished or went): windows, edges and reads under way are dropped.
    void shifted()
    {
        ++m_generation;
        m_reading.clear();
        m_windows.clear();
        m_edges.clear();
    }
    void clear()
    {
        shifted();
        m_stored = 0;
        m_held.reset();
    }

    // Where the window at `first` is read from: next to a known edge when there is one, otherwise
    // from the nearest end or edge, walking the rows in between by key.
    HistorySeek seekFor(int first) const
    {
        const int rows = qMin(kWindowRows, count() - first);
        HistorySeek best{HistorySeek::Toward::End, std::nullopt, first, rows};
        const int fromTail = count() - first - rows;
        if (fromTail < best.skip)
            best = HistorySeek{HistorySeek::Toward::Start, std::nullopt, fromTail, rows};
        for (const auto &[at, edge] : m_edges) {
            if (at < first && first - (at + edge.count) < best.skip)
                best = HistorySeek{HistorySeek::Toward::End, edge.last, first - (at + edge.count), rows};
            else if (at > first && at - (first + rows) < best.skip && at - (first + rows) >= 0)
                best = HistorySeek{HistorySeek::Toward::Start, edge.first, at - (first + rows), rows};
        }
        return best;
    }

private:
    struct Edge
    {
        Key first, last;
        int count = 0;
    };
    // Edges kept for jumps back; the farthest from the last read go first.
    static constexpr int kKeptEdges = 64;

    void read(int first)
    {
        if (m_held) {
            const int recent = int(m_recent->size());
            const int from = qMax(first, recent);
            apply(first, m_generation,
                  DbResult<QList<Row>>::ok(m_held->mid(from - recent, first + kWindowRows - from)));
            return;
        }
        const quint64 generation = m_generation;
        m_work->start(m_source.read(seekFor(first)), [this, first, generation](DbResult<QList<Row>> rows) {
            apply(first, generation, std::move(rows));
        });
    }

    void apply(int first, quint64 generation, DbResult<QList<Row>> read)
    {
        // The places moved meanwhile: this read is stale.
        if (generation != m_generation)
            return;
        m_reading.remove(first);
        if (!read.isOk()) {
            if (m_source.failed)
                m_source.failed(read.error);
            return;
        }
        QList<Row> &rows = *read.value;
        if (!m_held && !rows.isEmpty())
            keepEdge(first, Edge{m_source.keyOf(rows.first()), m_source.keyOf(rows.last()), int(rows.size())});
        auto window = m_windows.start();
        const int recent = int(m_recent->size());
        const int end = qMin(first + kWindowRows, count());
        window.items.reserve(end - first);
        window.rows.reserve(end - first);
        for (int index = first; index < end; ++index) {
            if (index < recent) {
                window.items.append(m_recent->at(index));
                window.rows.append(std::nullopt);
                continue;
            }
            const int at = m_held ? index - qMax(first, recent) : index - first;
            if (at < 0 || at >= rows.size())
                break;
            window.items.append(nullptr);
            window.rows.append(std::move(rows[at]));
        }
        const int shownCount = int(window.items.size());
        m_windows.store(first, std::move(window));
        if (m_source.shown)
            m_source.shown(first, shownCount);
    }

    void keepEdge(int first, Edge edge)
    {
        m_edges[first] = std::move(edge);
        while (int(m_edges.size()) > kKeptEdges) {
            const auto low = m_edges.begin();
            const auto high = std::prev(m_edges.end());
            m_edges.erase(first - low->first > high->first - first ? low : high);
        }
    }

    const QList<Item *> *m_recent;
    RequestScope *m_work;
    int m_stored = 0;
    std::optional<QList<Row>> m_held;
    HistoryWindows<Item, Row> m_windows;
    // The first and last key of windows read, by their first place: where their neighbours start.
    std::map<int, Edge> m_edges;
    QSet<int> m_reading;
    // Bumped whenever the places move; a read begun before is dropped.
    quint64 m_generation = 0;
    Source m_source;
};
