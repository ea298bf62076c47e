#pragma once

#include "picture_data/internal/my_picture/picture_item.h"

#include <QDate>
#include <QList>

#include <vector>

/**
 * Photos grouped by local day: each group is kept under its own day, its photos newest first
 * after every addFiles(), and the groups are read newest day first. The days are kept in that order
 * as they are added; adding a page re-sorts only the groups that received photos out of order,
 * reading each photo's time once per sort. The pages added are kept (shared, not copied) and the
 * groups point into them.
 */
class PictureTimeline
{
public:
    void clear();
    // Adds the photos to the groups of their days, marked selected when equal to one of selected;
    // a photo without a usable capture time is left out.
    void addFiles(const QList<FileResult> &page, const QList<FileResult> &selected = {});

    bool isEmpty() const { return m_groups.isEmpty(); }
    int count() const { return int(m_groups.size()); }
    // The group at index in display order; null out of range.
    const PictureItem *at(int index) const;
    PictureItem *at(int index);
    // Every group, in insertion order (for changes that touch all of them).
    QList<PictureItem> &groups() { return m_groups; }
    const QList<PictureItem> &groups() const { return m_groups; }

private:
    // The group of the day starting at `begin`, made (with `at` as its oldest time) when new.
    int groupOfDay(qint64 begin, qint64 at);
    // Makes the local day holding `at` (ms, the time of `file`) the last day; false when the
    // file's day cannot be worked out.
    bool enterDayOf(const FileResult &file, qint64 at);

    // Every page added: the records the groups point to. Sharing a page costs one count per page;
    // copying its records would raise five string counts per photo.
    QList<QList<FileResult>> m_pages;
    // The groups in insertion order.
    QList<PictureItem> m_groups;
    // Each day's group, newest day first: the display order. Photos come newest first, so a new
    // day mostly goes to the end without a search.
    struct Day
    {
        qint64 begin;
        int group;
    };
    std::vector<Day> m_days;
    // Per group, the oldest time (ms) ever added: a photo older than it keeps the group in order
    // (removing photos only makes the true oldest newer, so the test stays safe).
    QList<qint64> m_oldestOfGroup;
    // The local day [begin, end) of the last photo placed: photos come newest first, so most of
    // them fall into it and need no calendar work.
    qint64 m_lastBegin = 0;
    qint64 m_lastEnd = 0;
    QDate m_lastDay;
};
