/*
 * Groups photos by day and hands the groups out newest day first. addFiles() only appends to
 * m_groups, so the positions kept in m_indexOfDay stay valid until clear(); the display order is a
 * separate list of positions, m_order, dropped when photos are added and rebuilt on the next at().
 */
#include "module/my_picture/controller/picture_timeline.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

void PictureTimeline::clear()
{
    m_groups.clear();
    m_indexOfDay.clear();
    m_order.reset();
    // Equal bounds make an empty range, so the first photo always works out its day.
    m_lastBegin = m_lastEnd = 0;
}

void PictureTimeline::addFiles(const QList<FileResult> &files, const QList<FileResult> &selected)
{
    QSet<int> touched;
    for (const FileResult &file : files) {
        const std::optional<qint64> at = file.timeaxisMillis();
        if (!at)
            continue;
        std::optional<qint64> day;
        // A photo inside the last day's range, end excluded, reuses that day without working it
        // out again.
        if (*at >= m_lastBegin && *at < m_lastEnd) {
            day = m_lastBegin;
        } else {
            day = file.beginOfDay();
            if (!day)
                continue;
            m_lastBegin = *day;
            // Taken from the calendar rather than by adding 24 hours, since a day with a clock
            // change is shorter or longer.
            m_lastEnd = QDateTime::fromMSecsSinceEpoch(*day).date().addDays(1).startOfDay().toMSecsSinceEpoch();
        }
        auto it = m_indexOfDay.constFind(*day);
        int index = 0;
        if (it == m_indexOfDay.cend()) {
            index = int(m_groups.size());
            m_groups.append(PictureItem(*day));
            m_indexOfDay.insert(*day, index);
        } else {
            index = it.value();
        }
        m_groups[index].addFile(file, !selected.isEmpty() && selected.contains(file));
        touched.insert(index);
    }
    for (int index : touched) m_groups[index].sortFiles();
    if (!touched.isEmpty())
        m_order.reset();
}

void PictureTimeline::ensureOrder() const
{
    if (m_order)
        return;
    QList<int> order(m_groups.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    // With days 10, 12 and 11 at positions 0, 1 and 2 the order becomes 1, 2, 0.
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return m_groups.at(a).beginOfDay > m_groups.at(b).beginOfDay; });
    m_order = std::move(order);
}

const PictureItem *PictureTimeline::at(int index) const
{
    if (index < 0 || index >= m_groups.size())
        return nullptr;
    ensureOrder();
    return &m_groups.at(m_order->at(index));
}

PictureItem *PictureTimeline::at(int index)
{
    if (index < 0 || index >= m_groups.size())
        return nullptr;
    ensureOrder();
    return &m_groups[m_order->at(index)];
}
