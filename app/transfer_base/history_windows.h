#pragma once

#include <QList>
#include <QPointer>

#include <map>
#include <optional>
#include <utility>

/**
 * The windows of a transfer list's finished history held in memory, by their first place. At most
 * `kept` are held: storing one more lets the least recently shown go, and the items that window
 * made are deleted later. Items are children of the list that made them: the holder never deletes
 * them otherwise (not when a window is stored again at the same place, not when it is destroyed).
 * A window may hold a row's record in place of its item until the item is first asked for.
 */
template <class Item, class Row = int>
class HistoryWindows
{
public:
    struct Window
    {
        QList<QPointer<Item>> items;  // by place; rows the list holds itself included
        QList<QPointer<Item>> owned;  // the items made for this window
        quint64 used = 0;             // when last shown, on the holder's clock
        // By place: the record of a row whose item is not made yet.
        QList<std::optional<Row>> rows;
    };

    explicit HistoryWindows(int kept) : m_kept(kept) {}
    HistoryWindows(const HistoryWindows &) = delete;
    HistoryWindows &operator=(const HistoryWindows &) = delete;

    // A new window, shown now.
    Window start() { return Window{{}, {}, ++m_useClock, {}}; }

    // The window starting at `first`, marked as shown now; null when it is not held.
    Window *touch(int first)
    {
        const auto it = m_windows.find(first);
        if (it == m_windows.end())
            return nullptr;
        it->second.used = ++m_useClock;
        return &it->second;
    }

    // Holds `window` at `first` (in place of one held there), then lets the least recently shown
    // windows beyond `kept` go.
    void store(int first, Window window)
    {
        m_windows[first] = std::move(window);
        // Memory follows what is shown.
        while (int(m_windows.size()) > m_kept) {
            auto oldest = m_windows.begin();
            for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            drop(oldest->second);
            m_windows.erase(oldest);
        }
    }

    // The place of `item` in the history, or -1 when no held window shows it.
    int indexOf(const Item *item) const
    {
        for (const auto &[first, window] : m_windows)
            for (int i = 0; i < window.items.size(); ++i)
                if (window.items.at(i) == item)
                    return first + i;
        return -1;
    }

    // Items made for held windows.
    int ownedCount() const
    {
        int count = 0;
        for (const auto &[first, window] : m_windows) count += int(window.owned.size());
        return count;
    }

    // Calls `f` with every live item made for a held window.
    template <class F>
    void forEachOwned(F f) const
    {
        for (const auto &[first, window] : m_windows)
            for (const QPointer<Item> &item : window.owned)
                if (item)
                    f(item.data());
    }

    // Lets every window go (the places moved), its items deleted later.
    void clear()
    {
        for (auto &[first, window] : m_windows) drop(window);
        m_windows.clear();
    }

private:
    static void drop(Window &window)
    {
        for (const QPointer<Item> &item : std::as_const(window.owned))
            if (item)
                item->deleteLater();
        window.owned.clear();
        window.items.clear();
        window.rows.clear();
    }

    std::map<int, Window> m_windows;
    quint64 m_useClock = 0;
    const int m_kept;
};
