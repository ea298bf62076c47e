#pragma once

#include "vmodel/select_item.h"

#include <protocol/entity/nas_file.h>

#include <QList>

#include <algorithm>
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
 */
class FileEntryList
{
public:
    using Entry = SelectItem<NasFile>;
    using value_type = Entry;

    template <bool IsConst>
    class Iterator
    {
        using Base = std::conditional_t<IsConst, std::vector<Entry *>::const_iterator, std::vector<Entry *>::iterator>;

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

        reference operator*() const { return **m_at; }
        pointer operator->() const { return *m_at; }
        reference operator[](difference_type n) const { return *m_at[n]; }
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
    FileEntryList(FileEntryList &&other) noexcept : m_entries(std::exchange(other.m_entries, {})) {}
    ~FileEntryList() { clear(); }
    FileEntryList &operator=(const FileEntryList &other)
    {
        if (this != &other) {
            clear();
            m_entries.reserve(other.m_entries.size());
            for (const value_type *entry : other.m_entries) append(*entry);
        }
        return *this;
    }
    FileEntryList &operator=(FileEntryList &&other) noexcept
    {
        if (this != &other) {
            clear();
            m_entries = std::exchange(other.m_entries, {});
        }
        return *this;
    }
    FileEntryList(const QList<value_type> &entries)  // NOLINT: reads as the list it was made from
    {
        m_entries.reserve(size_t(entries.size()));
        for (const value_type &entry : entries) append(entry);
    }
    // A copy of the entries, for the callers that keep a list of their own.
    operator QList<value_type>() const { return toList(); }  // NOLINT
    QList<value_type> toList() const
    {
        QList<value_type> out;
        out.reserve(size());
        for (const value_type *entry : m_entries) out.append(*entry);
        return out;
    }

    qsizetype size() const { return qsizetype(m_entries.size()); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_entries.empty(); }
    const value_type &at(qsizetype i) const { return *m_entries[size_t(i)]; }
    value_type &operator[](qsizetype i) { return *m_entries[size_t(i)]; }
    const value_type &operator[](qsizetype i) const { return at(i); }
    const value_type &first() const { return at(0); }
    const value_type &last() const { return at(size() - 1); }

    iterator begin() { return iterator(m_entries.begin()); }
    iterator end() { return iterator(m_entries.end()); }
    const_iterator begin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator end() const { return const_iterator(m_entries.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void append(value_type entry)
    {
        auto made = std::make_unique<value_type>(std::move(entry));
        m_entries.push_back(made.get());
        made.release();
    }
    FileEntryList &operator<<(value_type entry)
    {
        append(std::move(entry));
        return *this;
    }
    void insert(qsizetype i, value_type entry)
    {
        auto made = std::make_unique<value_type>(std::move(entry));
        m_entries.insert(m_entries.begin() + i, made.get());
        made.release();
    }
    iterator erase(const_iterator at)
    {
        const auto from = m_entries.begin() + (at.m_at - m_entries.cbegin());
        delete *from;
        return iterator(m_entries.erase(from));
    }
    void clear()
    {
        for (value_type *entry : m_entries) delete entry;
        m_entries.clear();
    }
    template <typename Predicate>
    qsizetype removeIf(Predicate pred)
    {
        // The kept ones close up in order; each one removed is deleted as it is passed.
        auto kept = m_entries.begin();
        for (value_type *entry : m_entries) {
            if (pred(*entry))
                delete entry;
            else
                *kept++ = entry;
        }
        const qsizetype removed = qsizetype(m_entries.end() - kept);
        m_entries.erase(kept, m_entries.end());
        return removed;
    }

    // Orders the entries by `less`, equal ones keeping their order; moves pointers only.
    template <typename Less>
    void stableSort(Less less)
    {
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [&less](const value_type *a, const value_type *b) { return less(*a, *b); });
    }

    // Merges `page` into the entries, both already in order by `less`: each page entry goes after
    // every entry not greater than it, so entries equal by `less` keep the list's first. Finds the
    // places by binary search (page size x log of the list's size comparisons) and moves pointers
    // once. Answers the positions the page's entries took, ascending. `touch` is told of each entry
    // a search is about to compare, to prefetch what `less` reads beyond the entry itself.
    template <typename Less, typename Touch>
    QList<qsizetype> mergeSorted(QList<value_type> page, Less less, Touch touch)
    {
        QList<qsizetype> placed;
        if (page.isEmpty())
            return placed;
        placed.reserve(page.size());
        // Where each page entry goes among the old entries (ascending, as the page is in order).
        const std::vector<size_t> at = placesOf(page, less, touch);
        // Made before the list changes, so that running out of memory leaves it as it was.
        const size_t count = size_t(page.size());
        std::vector<std::unique_ptr<value_type>> made;
        made.reserve(count);
        for (value_type &entry : page) made.push_back(std::make_unique<value_type>(std::move(entry)));
        // In place from the back: the old entries past each place move up by the page entries
        // before them (a block copy of pointers per run), and the list's storage grows only when
        // its capacity runs out.
        const size_t old = m_entries.size();
        m_entries.resize(old + count);
        size_t end = old;
        for (size_t i = count; i-- > 0;) {
            std::copy_backward(m_entries.begin() + qsizetype(at[i]), m_entries.begin() + qsizetype(end),
                               m_entries.begin() + qsizetype(end + i + 1));
            m_entries[at[i] + i] = made[i].release();
            end = at[i];
        }
        for (size_t i = 0; i < count; ++i) placed.append(qsizetype(at[i] + i));
        return placed;
    }

    template <typename Less>
    QList<qsizetype> mergeSorted(QList<value_type> page, Less less)
    {
        return mergeSorted(std::move(page), less, [](const value_type &) {});
    }

private:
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
        std::vector<size_t> span(count, m_entries.size());
        for (bool searching = !m_entries.empty(); searching;) {
            for (size_t i = 0; i < count; ++i) {
                if (span[i] > 0)
                    __builtin_prefetch(m_entries[low[i] + span[i] / 2]);
            }
            for (size_t i = 0; i < count; ++i) {
                if (span[i] > 0)
                    touch(*m_entries[low[i] + span[i] / 2]);
            }
            searching = false;
            for (size_t i = 0; i < count; ++i) {
                if (span[i] == 0)
                    continue;
                const size_t half = span[i] / 2;
                if (less(page.at(qsizetype(i)), *m_entries[low[i] + half])) {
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

    std::vector<value_type *> m_entries;  // owned
};
