#pragma once

#include "vmodel/select_item.h"

#include <protocol/entity/nas_file.h>

#include <QByteArrayView>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

/**
 * The entries of one folder in display order, read like a QList of SelectItem<NasFile>. Each
 * entry keeps its place in memory and the order is a list of pointers, so a page merged in among
 * tens of thousands of entries moves pointers, not entries: its cost follows the page, not the
 * folder. References to an entry stay valid until it is removed. The list owns the entries; it
 * keeps plain pointers so that moving a run of them is one block copy.
 *
 * Merged by a byte key, the list also keeps beside each pointer eight bytes of that entry's key
 * read at one offset for all, so that most of a search's probes compare those bytes, not the
 * entry on the heap (see mergeSorted).
 */
class FileEntryList
{
public:
    using Entry = SelectItem<NasFile>;
    using value_type = Entry;

    // An entry's key for mergeSorted: `lead` followed by `bytes`. An order by key puts an entry
    // whose key is smaller (bytes compared unsigned, a prefix first) before the other; entries of
    // equal keys are left to the order itself.
    struct SortKey
    {
        unsigned char lead = 0;
        QByteArrayView bytes;
    };

private:
    struct Slot
    {
        quint64 window;  // the key's bytes at m_windowAt (see mergeSorted), when m_windows is on
        Entry *entry;    // owned
    };

public:
    template <bool IsConst>
    class Iterator
    {
        using Base = std::conditional_t<IsConst, std::vector<Slot>::const_iterator, std::vector<Slot>::iterator>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<IsConst, const Entry *, Entry *>;
        using reference = std::conditional_t<IsConst, const Entry &, Entry &>;

        Iterator() = default;
        explicit Iterator(Base at) : m_at(at) {}
        // A mutable iterator reads as a constant one.
        operator Iterator<true>() const requires(!IsConst) { return Iterator<true>(m_at); }

        reference operator*() const { return *m_at->entry; }
        pointer operator->() const { return m_at->entry; }
        reference operator[](difference_type n) const { return *m_at[n].entry; }
        Iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        Iterator operator++(int) { return Iterator(m_at++); }
        Iterator &operator--()
        {
            --m_at;
            return *this;
        }
        Iterator operator--(int) { return Iterator(m_at--); }
        Iterator &operator+=(difference_type n)
        {
            m_at += n;
            return *this;
        }
        Iterator &operator-=(difference_type n)
        {
            m_at -= n;
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator &a, const Iterator &b) { return a.m_at - b.m_at; }
        friend bool operator==(const Iterator &a, const Iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const Iterator &a, const Iterator &b) { return a.m_at <=> b.m_at; }

    private:
        friend class FileEntryList;
        Base m_at;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    FileEntryList() = default;
    FileEntryList(const FileEntryList &other) { *this = other; }
    FileEntryList(FileEntryList &&other) noexcept { *this = std::move(other); }
    ~FileEntryList() { clear(); }
    FileEntryList &operator=(const FileEntryList &other)
    {
        if (this != &other) {
            clear();
            m_slots.reserve(other.m_slots.size());
            for (const Slot &slot : other.m_slots) append(*slot.entry);
        }
        return *this;
    }
    FileEntryList &operator=(FileEntryList &&other) noexcept
    {
        if (this != &other) {
            clear();
            m_slots = std::exchange(other.m_slots, {});
            m_windows = std::exchange(other.m_windows, Windows::off);
            m_keyTag = other.m_keyTag;
            m_windowAt = other.m_windowAt;
            m_windowsPlacedAt = other.m_windowsPlacedAt;
        }
        return *this;
    }
    FileEntryList(const QList<value_type> &entries)  // NOLINT: reads as the list it was made from
    {
        m_slots.reserve(size_t(entries.size()));
        for (const value_type &entry : entries) append(entry);
    }
    // A copy of the entries, for the callers that keep a list of their own.
    operator QList<value_type>() const { return toList(); }  // NOLINT
    QList<value_type> toList() const
    {
        QList<value_type> out;
        out.reserve(size());
        for (const Slot &slot : m_slots) out.append(*slot.entry);
        return out;
    }

    qsizetype size() const { return qsizetype(m_slots.size()); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_slots.empty(); }
    const value_type &at(qsizetype i) const { return *m_slots[size_t(i)].entry; }
    value_type &operator[](qsizetype i)
    {
        handedOut();
        return *m_slots[size_t(i)].entry;
    }
    const value_type &operator[](qsizetype i) const { return at(i); }
    const value_type &first() const { return at(0); }
    const value_type &last() const { return at(size() - 1); }

    iterator begin()
    {
        handedOut();
        return iterator(m_slots.begin());
    }
    iterator end()
    {
        handedOut();
        return iterator(m_slots.end());
    }
    const_iterator begin() const { return const_iterator(m_slots.cbegin()); }
    const_iterator end() const { return const_iterator(m_slots.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void append(value_type entry)
    {
        auto made = std::make_unique<value_type>(std::move(entry));
        m_slots.push_back(Slot{0, made.get()});
        made.release();
        m_windows = Windows::off;
    }
    FileEntryList &operator<<(value_type entry)
    {
        append(std::move(entry));
        return *this;
    }
    void insert(qsizetype i, value_type entry)
    {
        auto made = std::make_unique<value_type>(std::move(entry));
        m_slots.insert(m_slots.begin() + i, Slot{0, made.get()});
        made.release();
        m_windows = Windows::off;
    }
    // Removing keeps the others' key bytes right: they stay beside their entries.
    iterator erase(const_iterator at)
    {
        const auto from = m_slots.begin() + (at.m_at - m_slots.cbegin());
        delete from->entry;
        return iterator(m_slots.erase(from));
    }
    void clear()
    {
        for (const Slot &slot : m_slots) delete slot.entry;
        m_slots.clear();
        m_windows = Windows::off;
    }
    template <typename Predicate>
    qsizetype removeIf(Predicate pred)
    {
        // The kept ones close up in order; each one removed is deleted as it is passed.
        auto kept = m_slots.begin();
        for (const Slot &slot : m_slots) {
            if (pred(std::as_const(*slot.entry)))
                delete slot.entry;
            else
                *kept++ = slot;
        }
        const qsizetype removed = qsizetype(m_slots.end() - kept);
        m_slots.erase(kept, m_slots.end());
        return removed;
    }

    // Orders the entries by `less`, equal ones keeping their order; moves pointers only.
    template <typename Less>
    void stableSort(Less less)
    {
        std::stable_sort(m_slots.begin(), m_slots.end(),
                         [&less](const Slot &a, const Slot &b) { return less(*a.entry, *b.entry); });
        m_windows = Windows::off;
    }

    // Merges `page` into the entries, both already in order by `less`: each page entry goes after
    // every entry not greater than it, so entries equal by `less` keep the list's first. Finds the
    // places by binary search (page size x log of the list's size comparisons) and moves pointers
    // once. Answers the positions the page's entries took, ascending. `touch` is told of each entry
    // a search is about to compare, to prefetch what `less` reads beyond the entry itself.
    template <typename Less, typename Touch>
    QList<qsizetype> mergeSorted(QList<value_type> page, Less less, Touch touch)
    {
        if (page.isEmpty())
            return {};
        const std::vector<size_t> at = placesOf(page, less, touch);
        QList<qsizetype> placed = insertAt(std::move(page), at, std::vector<quint64>(at.size(), 0));
        m_windows = Windows::off;
        return placed;
    }

    template <typename Less>
    QList<qsizetype> mergeSorted(QList<value_type> page, Less less)
    {
        return mergeSorted(std::move(page), less, [](const value_type &) {});
    }

    // The same merge, the same places, for an order by key: `keyOf` answers an entry's SortKey, and
    // `keyTag` names what it reads, so that bytes kept for one key are never read as another's.
    // Beside each pointer the list keeps 8 bytes of its entry's key at one offset for all (zeros
    // past the key's end), placed where neighbours' keys mostly start to differ. A search knows how
    // many leading bytes every entry left in its range shares with the page entry (those its
    // bounds share with it): once that reaches the offset, two different windows order the keys,
    // and only equal ones send it to `less` and the entry on the heap.
    template <typename Less, typename Touch, typename KeyOf>
    QList<qsizetype> mergeSorted(QList<value_type> page, Less less, Touch touch, KeyOf keyOf, int keyTag)
    {
        if (page.isEmpty())
            return {};
        const size_t count = size_t(page.size());
        std::vector<SortKey> keys;
        keys.reserve(count);
        for (const value_type &entry : std::as_const(page)) keys.push_back(keyOf(entry));
        const bool pageInOrder =
            std::is_sorted(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) { return keyLess(a, b); });
        const bool wasEmpty = m_slots.empty();
        if (!wasEmpty && pageInOrder &&
            (m_windows == Windows::off || m_keyTag != keyTag || m_slots.size() >= 2 * m_windowsPlacedAt))
            placeWindows(keyOf);
        m_keyTag = keyTag;
        if (!pageInOrder || (!wasEmpty && m_windows != Windows::on)) {
            // Out of key order, the list is merged by `less` alone.
            QList<qsizetype> placed = mergeSorted(std::move(page), less, touch);
            m_windows = Windows::unsorted;
            return placed;
        }
        std::vector<quint64> windows(count);
        for (size_t i = 0; i < count; ++i) windows[i] = windowOf(keys[i], m_windowAt);
        const std::vector<size_t> at =
            wasEmpty ? std::vector<size_t>(count, 0) : placesByKey(page, keys, windows, less, touch, keyOf);
        QList<qsizetype> placed = insertAt(std::move(page), at, windows);
        if (wasEmpty)
            placeWindows(keyOf);
        return placed;
    }

private:
    // Where the key bytes beside the pointers stand: right for every entry, not known (a change
    // without a key, or an entry handed out that may be renamed), or the list out of key order.
    enum class Windows { off, on, unsorted };
    // Two keys' common prefix when each is read as followed by zeros without end; kSameKey when
    // they are the same so read.
    static constexpr size_t kSameKey = size_t(-1);

    // A caller may change an entry's key through what it is handed.
    void handedOut()
    {
        if (m_windows == Windows::on)
            m_windows = Windows::off;
    }

    static bool keyLess(const SortKey &a, const SortKey &b)
    {
        if (a.lead != b.lead)
            return a.lead < b.lead;
        const size_t n = size_t(std::min(a.bytes.size(), b.bytes.size()));
        if (n > 0) {
            if (const int c = std::memcmp(a.bytes.data(), b.bytes.data(), n))
                return c < 0;
        }
        return a.bytes.size() < b.bytes.size();
    }

    static size_t paddedCommon(const SortKey &a, const SortKey &b)
    {
        if (a.lead != b.lead)
            return 0;
        const qsizetype n = std::min(a.bytes.size(), b.bytes.size());
        const char *ab = a.bytes.data();
        const char *bb = b.bytes.data();
        const qsizetype same = n > 0 ? qsizetype(std::mismatch(ab, ab + n, bb).first - ab) : 0;
        if (same < n)
            return size_t(1 + same);
        const QByteArrayView longer = a.bytes.size() > n ? a.bytes : b.bytes;
        for (qsizetype i = n; i < longer.size(); ++i) {
            if (longer[i] != 0)
                return size_t(1 + i);
        }
        return kSameKey;
    }

    // The key's 8 bytes from `at` (the lead byte counting as the first), zeros past its end, read
    // so that comparing two as numbers compares the bytes in order.
    static quint64 windowOf(const SortKey &key, size_t at)
    {
        uchar bytes[8];
        for (size_t i = 0; i < 8; ++i) {
            const size_t p = at + i;
            bytes[i] = p == 0 ? key.lead : p - 1 < size_t(key.bytes.size()) ? uchar(key.bytes[qsizetype(p - 1)]) : 0;
        }
        return qFromBigEndian<quint64>(bytes);
    }

    // Chooses the offset and writes every entry's window, or finds the list out of key order. The
    // window ends just past where a sample of neighbours' keys mostly start to differ, so that
    // a search's last probes, the ones that miss the cache, tell the keys apart by it. Called
    // again as the list doubles: neighbours differ further in as the folder fills in.
    template <typename KeyOf>
    void placeWindows(KeyOf &keyOf)
    {
        const size_t n = m_slots.size();
        std::vector<size_t> differ;
        const size_t step = std::max<size_t>(1, n / 64);
        for (size_t i = step; i < n; i += step) {
            const size_t d =
                paddedCommon(keyOf(std::as_const(*m_slots[i - 1].entry)), keyOf(std::as_const(*m_slots[i].entry)));
            if (d != kSameKey)
                differ.push_back(d);
        }
        size_t at = 0;
        if (!differ.empty()) {
            const auto mid = differ.begin() + qsizetype(differ.size() / 2);
            std::nth_element(differ.begin(), mid, differ.end());
            at = *mid >= 7 ? *mid - 7 : 0;
        }
        SortKey before;
        for (size_t i = 0; i < n; ++i) {
            const SortKey key = keyOf(std::as_const(*m_slots[i].entry));
            if (i > 0 && keyLess(key, before)) {
                // Not tried again before it doubles or is sorted.
                m_windowsPlacedAt = n;
                m_windows = Windows::unsorted;
                return;
            }
            m_slots[i].window = windowOf(key, at);
            before = key;
        }
        m_windowAt = at;
        m_windowsPlacedAt = n;
        m_windows = Windows::on;
    }

    // Moves the page's entries in at the places found (ascending, among the old entries).
    QList<qsizetype> insertAt(QList<value_type> page, const std::vector<size_t> &at,
                              const std::vector<quint64> &windows)
    {
        const size_t count = size_t(page.size());
        QList<qsizetype> placed;
        placed.reserve(page.size());
        // Made before the list changes, so that running out of memory leaves it as it was.
        std::vector<std::unique_ptr<value_type>> made;
        made.reserve(count);
        for (value_type &entry : page) made.push_back(std::make_unique<value_type>(std::move(entry)));
        // In place from the back: the old entries past each place move up by the page entries
        // before them (a block copy of slots per run), and the list's storage grows only when
        // its capacity runs out.
        const size_t old = m_slots.size();
        m_slots.resize(old + count);
        size_t end = old;
        for (size_t i = count; i-- > 0;) {
            std::copy_backward(m_slots.begin() + qsizetype(at[i]), m_slots.begin() + qsizetype(end),
                               m_slots.begin() + qsizetype(end + i + 1));
            m_slots[at[i] + i] = Slot{windows[i], made[i].release()};
            end = at[i];
        }
        for (size_t i = 0; i < count; ++i) placed.append(qsizetype(at[i] + i));
        return placed;
    }

    // Each page entry's upper bound among the entries, all the searches running in step over the
    // whole list: each round prefetches every search's next probe, then what `touch` adds, and
    // only then compares. The entries lie scattered on the heap: one search after another would
    // wait for each probe's entry and key in turn, while in step the misses of the page's searches
    // overlap, and the first probes, the same for all, stay cached.
    template <typename Less, typename Touch>
    std::vector<size_t> placesOf(const QList<value_type> &page, Less &less, Touch &touch) const
    {
        const size_t count = size_t(page.size());
        std::vector<size_t> low(count, 0);
        std::vector<size_t> span(count, m_slots.size());
        for (bool searching = !m_slots.empty(); searching;) {
            for (size_t i = 0; i < count; ++i) {
                if (span[i] > 0)
                    __builtin_prefetch(m_slots[low[i] + span[i] / 2].entry);
            }
            for (size_t i = 0; i < count; ++i) {
                if (span[i] > 0)
                    touch(std::as_const(*m_slots[low[i] + span[i] / 2].entry));
            }
            searching = false;
            for (size_t i = 0; i < count; ++i) {
                if (span[i] == 0)
                    continue;
                const size_t half = span[i] / 2;
                if (less(page.at(qsizetype(i)), std::as_const(*m_slots[low[i] + half].entry))) {
                    span[i] = half;
                } else {
                    low[i] += half + 1;
                    span[i] -= half + 1;
                }
                searching = searching || span[i] > 0;
            }
        }
        return low;
    }

    // The same upper bounds, in step the same way, each probe decided by the windows where the
    // search's bounds allow and they differ; the rest go to the entries as placesOf does.
    template <typename Less, typename Touch, typename KeyOf>
    std::vector<size_t> placesByKey(const QList<value_type> &page, const std::vector<SortKey> &keys,
                                    const std::vector<quint64> &windows, Less &less, Touch &touch, KeyOf &keyOf) const
    {
        const size_t count = size_t(page.size());
        const size_t windowAt = m_windowAt;
        std::vector<size_t> low(count, 0);
        std::vector<size_t> span(count, m_slots.size());
        // How many leading bytes the page entry shares with the entry below the search's range
        // and with the one above it (the list's first and last stand in until there is one):
        // every entry between shares at least the fewer of the two, the list being in key order.
        std::vector<size_t> lowCommon(count);
        std::vector<size_t> highCommon(count);
        const SortKey first = keyOf(std::as_const(*m_slots.front().entry));
        const SortKey last = keyOf(std::as_const(*m_slots.back().entry));
        for (size_t i = 0; i < count; ++i) {
            lowCommon[i] = paddedCommon(keys[i], first);
            highCommon[i] = paddedCommon(keys[i], last);
        }
        const auto step = [&](size_t i, bool before, size_t common) {
            const size_t half = span[i] / 2;
            if (before) {
                span[i] = half;
                highCommon[i] = common;
            } else {
                low[i] += half + 1;
                span[i] -= half + 1;
                lowCommon[i] = common;
            }
        };
        std::vector<size_t> pending;
        pending.reserve(count);
        for (bool searching = true; searching;) {
            for (size_t i = 0; i < count; ++i) {
                if (span[i] > 0)
                    __builtin_prefetch(&m_slots[low[i] + span[i] / 2]);
            }
            pending.clear();
            for (size_t i = 0; i < count; ++i) {
                if (span[i] == 0)
                    continue;
                if (std::min(lowCommon[i], highCommon[i]) >= windowAt) {
                    const quint64 theirs = m_slots[low[i] + span[i] / 2].window;
                    if (windows[i] != theirs) {
                        step(i, windows[i] < theirs, windowAt + size_t(std::countl_zero(windows[i] ^ theirs)) / 8);
                        continue;
                    }
                }
                pending.push_back(i);
            }
            for (const size_t i : pending) __builtin_prefetch(m_slots[low[i] + span[i] / 2].entry);
            for (const size_t i : pending) touch(std::as_const(*m_slots[low[i] + span[i] / 2].entry));
            for (const size_t i : pending) {
                const value_type &entry = *m_slots[low[i] + span[i] / 2].entry;
                step(i, less(page.at(qsizetype(i)), entry), paddedCommon(keys[i], keyOf(entry)));
            }
            searching = std::any_of(span.begin(), span.end(), [](size_t s) { return s > 0; });
        }
        return low;
    }

    std::vector<Slot> m_slots;
    Windows m_windows = Windows::off;
    int m_keyTag = 0;
    size_t m_windowAt = 0;         // the windows' offset in the key
    size_t m_windowsPlacedAt = 0;  // the list's size when the offset was chosen
};
