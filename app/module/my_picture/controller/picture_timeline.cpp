#include "module/my_picture/controller/picture_timeline.h"

#include <QSet>

#include <algorithm>

void PictureTimeline::clear()
{
    m_groups.clear();
    m_indexOfDay.clear();
    m_order.reset();
}

void PictureTimeline::addFiles(const QList<FileResult> &files, const QList<FileResult> &selected)
{
    QSet<int> touched;
    for (const FileResult &file : files) {
        const std::optional<qint64> day = file.beginOfDay();
        if (!day)
            continue;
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
