#pragma once

#include "vmodel/select_item.h"

#include <protocol/entity/nas_file.h>

#include <QList>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

/**
 * The entries of one folder in display order, read like a QList of SelectItem<NasFile>. Each
 * entry keeps its place in memory and the order is a list of pointers, so a page merged in among
 * tens of thousands of entries moves pointers, not entries: its cost follows the page, not the
 * folder. References to an entry stay valid until it is removed.
 */
class FileEntryList
{
public:
    using Entry = SelectItem<NasFile>;
    using value_type = Entry;

    template <bool IsConst>
    class Iterator
    {
        using Base = std::conditional_t<IsConst, std::vector<std::unique_ptr<Entry>>::const_iterator,
                                        std::vector<std::unique_ptr<Entry>>::iterator>;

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
        pointer operator->() const { return m_at->get(); }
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
    FileEntryList(FileEntryList &&) noexcept = default;
    FileEntryList &operator=(const FileEntryList &other)
    {
        if (this != &other) {
            m_entries.clear();
            m_entries.reserve(other.m_entries.size());
            for (const auto &entry : other.m_entries) m_entries.push_back(std::make_unique<value_type>(*entry));
        }
        return *this;
    }
    FileEntryList &operator=(FileEntryList &&) noexcept = default;
    FileEntryList(const QList<value_type> &entries)  // NOLINT: reads as the list it was made from
    {
        m_entries.reserve(size_t(entries.size()));
        for (const value_type &entry : entries) m_entries.push_back(std::make_unique<value_type>(entry));
    }
    // A copy of the entries, for the callers that keep a list of their own.
    operator QList<value_type>() const { return toList(); }  // NOLINT
    QList<value_type> toList() const
    {
        QList<value_type> out;
        out.reserve(size());
        for (const auto &entry : m_entries) out.append(*entry);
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

    void append(value_type entry) { m_entries.push_back(std::make_unique<value_type>(std::move(entry))); }
    FileEntryList &operator<<(value_type entry)
    {
        append(std::move(entry));
        return *this;
    }
    void insert(qsizetype i, value_type entry)
    {
        m_entries.insert(m_entries.begin() + i, std::make_unique<value_type>(std::move(entry)));
    }
    iterator erase(const_iterator at)
    {
        return iterator(m_entries.erase(m_entries.begin() + (at.m_at - m_entries.cbegin())));
    }
    void clear() { m_entries.clear(); }
    template <typename Predicate>
    qsizetype removeIf(Predicate pred)
    {
        const auto from = std::remove_if(m_entries.begin(), m_entries.end(),
                                         [&pred](const std::unique_ptr<value_type> &entry) { return pred(*entry); });
        const qsizetype removed = qsizetype(m_entries.end() - from);
        m_entries.erase(from, m_entries.end());
        return removed;
    }

    // Orders the entries by `less`, equal ones keeping their order; moves pointers only.
    template <typename Less>
    void stableSort(Less less)
    {
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [&less](const std::unique_ptr<value_type> &a, const std::unique_ptr<value_type> &b) {
                             return less(*a, *b);
                         });
    }

    // Merges `page` into the entries, both already in order by `less`: each page entry goes after
    // every entry not greater than it, so entries equal by `less` keep the list's first. Finds the
    // places by binary search (page size x log of the list's size comparisons) and moves pointers
    // once. Answers the positions the page's entries took, ascending.
    template <typename Less>
    QList<qsizetype> mergeSorted(QList<value_type> page, Less less)
    {
        QList<qsizetype> placed;
        if (page.isEmpty())
            return placed;
        placed.reserve(page.size());
        const auto lessEntry = [&less](const value_type &a, const std::unique_ptr<value_type> &b) {
            return less(a, *b);
        };
        // Where each page entry goes among the old entries; ascending, as the page is in order.
        std::vector<size_t> at(size_t(page.size()));
        auto from = m_entries.begin();
        for (qsizetype i = 0; i < page.size(); ++i) {
            from = std::upper_bound(from, m_entries.end(), page.at(i), lessEntry);
            at[size_t(i)] = size_t(from - m_entries.begin());
        }
        // In place from the back: the old entries past each place move up by the page entries
        // before them, and the list's storage grows only when its capacity runs out.
        const size_t old = m_entries.size();
        const size_t count = size_t(page.size());
        m_entries.resize(old + count);
        size_t end = old;
        for (size_t i = count; i-- > 0;) {
            std::move_backward(m_entries.begin() + qsizetype(at[i]), m_entries.begin() + qsizetype(end),
                               m_entries.begin() + qsizetype(end + i + 1));
            m_entries[at[i] + i] = std::make_unique<value_type>(std::move(page[qsizetype(i)]));
            end = at[i];
        }
        for (size_t i = 0; i < count; ++i) placed.append(qsizetype(at[i] + i));
        return placed;
    }

private:
    std::vector<std::unique_ptr<value_type>> m_entries;
};
