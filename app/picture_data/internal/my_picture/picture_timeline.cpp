#include "picture_data/internal/my_picture/picture_timeline.h"

#include <protocol/entity/file_result_time.h>

#include <QDateTime>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {
constexpr qint64 kDayMs = 24 * 3600 * 1000;

// The local date of a moment, from the C library's local time as QDateTime reads it, without the
// zone settings read again from disk on every call (QDateTime's local conversions do that).
QDate localDateOf(qint64 ms)
{
    const time_t seconds = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    tm parts{};
    if (!localtime_r(&seconds, &parts))
        return {};
    return QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}
}  // namespace

void PictureTimeline::clear()
{
    m_groups.clear();
    m_pages.clear();
    m_days.clear();
    m_oldestOfGroup.clear();
    m_lastBegin = m_lastEnd = 0;
    m_lastDay = QDate();
}

void PictureTimeline::addFiles(const QList<FileResult> &page, const QList<FileResult> &selected)
{
    if (page.isEmpty())
        return;
    // Held as it is: the caller's later changes to its list detach from this copy.
    m_pages.append(page);
    const QList<FileResult> &files = m_pages.constLast();
    const qsizetype count = files.size();
    const FileResult *const data = files.constData();
    // Each photo's time, read once.
    std::vector<std::optional<qint64>> times;
    times.reserve(count);
    // The time texts lie apart on the heap: asking for the ones a few photos ahead lets their
    // reads from memory overlap instead of waiting for each in turn.
    constexpr qsizetype kAhead = 8;
    for (qsizetype i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            if (const std::optional<QString> &text = data[i + kAhead].timeaxis)
                __builtin_prefetch(text->constData());
        }
        qint64 ms = 0;
        times.push_back(readTimeaxisMillis(data[i], ms) ? std::optional<qint64>(ms) : std::nullopt);
    }
    const bool anySelected = !selected.isEmpty();
    // Groups whose new photos did not all come after their older ones: only these are sorted.
    QList<int> unsorted;
    for (qsizetype i = 0; i < count;) {
        const std::optional<qint64> at = times[i];
        if (!at || ((*at < m_lastBegin || *at >= m_lastEnd) && !enterDayOf(data[i], *at))) {
            ++i;
            continue;
        }
        // Pages come newest first, so the photos of a day arrive as a run: they join it at once.
        qsizetype end = i + 1;
        while (end < count && times[end] && *times[end] >= m_lastBegin && *times[end] < m_lastEnd) ++end;
        const int index = groupOfDay(m_lastBegin, *at);
        QList<SelectItem<const FileResult *>> &entries = m_groups[index].files;
        // Photos of a group are all timed (their day came from the time), so they order by it.
        qint64 &oldest = m_oldestOfGroup[index];
        bool inOrder = true;
        for (qsizetype j = i; j < end; ++j) {
            const qint64 time = *times[j];
            inOrder = inOrder && (time < oldest || (j == i && entries.isEmpty()));
            oldest = std::min(oldest, time);
        }
        if (!inOrder)
            unsorted << index;
        const qsizetype first = entries.size();
        entries.resize(first + (end - i));
        SelectItem<const FileResult *> *out = entries.data() + first;
        for (qsizetype j = i; j < end; ++j, ++out)
            *out = {anySelected && selected.contains(data[j]), &data[j]};
        i = end;
    }
    std::sort(unsorted.begin(), unsorted.end());
    unsorted.erase(std::unique(unsorted.begin(), unsorted.end()), unsorted.end());
    for (int i : std::as_const(unsorted)) m_groups[i].sortFiles();
}

int PictureTimeline::groupOfDay(qint64 begin, qint64 at)
{
    auto it = m_days.end();
    if (!m_days.empty() && m_days.back().begin <= begin) {
        it = std::lower_bound(m_days.begin(), m_days.end(), begin,
                              [](const Day &day, qint64 value) { return day.begin > value; });
        if (it->begin == begin)
            return it->group;
    }
    const int index = int(m_groups.size());
    m_groups.append(PictureItem(begin));
    m_oldestOfGroup.append(at);
    m_days.insert(it, Day{begin, index});
    return index;
}

bool PictureTimeline::enterDayOf(const FileResult &file, qint64 at)
{
    if (m_lastDay.isValid() && at < m_lastBegin) {
        // Photos come newest first, so the day before is the likely one. Most days last 24 hours:
        // the guess is that day's start when its local date is that day and the instant before
        // it is not (two clock readings, no calendar search); otherwise the calendar answers.
        const QDate before = m_lastDay.addDays(-1);
        qint64 begin = m_lastBegin - kDayMs;
        if (localDateOf(begin) != before || localDateOf(begin - 1) == before)
            begin = before.startOfDay().toMSecsSinceEpoch();
        if (at >= begin) {
            m_lastEnd = m_lastBegin;
            m_lastBegin = begin;
            m_lastDay = before;
            return true;
        }
    }
    const std::optional<qint64> day = file.beginOfDay();
    if (!day)
        return false;
    m_lastDay = QDateTime::fromMSecsSinceEpoch(*day).date();
    m_lastBegin = *day;
    m_lastEnd = m_lastDay.addDays(1).startOfDay().toMSecsSinceEpoch();
    return true;
}

const PictureItem *PictureTimeline::at(int index) const
{
    if (index < 0 || index >= m_groups.size())
        return nullptr;
    return &m_groups.at(m_days[size_t(index)].group);
}

PictureItem *PictureTimeline::at(int index)
{
    if (index < 0 || index >= m_groups.size())
        return nullptr;
    return &m_groups[m_days[size_t(index)].group];
}
