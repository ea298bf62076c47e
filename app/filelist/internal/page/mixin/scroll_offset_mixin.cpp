/*
 * Remembers the scroll bar's value per folder path and writes it back on request. The bar is held
 * by a QPointer, so a bar that was destroyed or not yet set is skipped. retrievePos does not use
 * the saved values; its caller supplies the offset.
 */
#include "filelist/internal/page/mixin/scroll_offset_mixin.h"

#include <protocol/file_list_const/file_list_const.h>

#include <QScrollBar>
#include <QTimer>

void ScrollOffsetMixin::saveOffset(const std::optional<QString> &directory)
{
    if (!directory || !m_scrollBar)
        return;
    const int offset = m_scrollBar->value();
    m_offsets.insert(*directory, offset);
    filePrint(QStringLiteral("save offset directory: ") + *directory + QStringLiteral(", offset: ") +
              QString::number(offset));
}

void ScrollOffsetMixin::removeOffset(const QString &directory)
{
    m_offsets.remove(directory);
}

void ScrollOffsetMixin::restoreScrollOffset(const QString &directory)
{
    const auto it = m_offsets.constFind(directory);
    filePrint(QStringLiteral("restore offset directory: ") + directory + QStringLiteral(", offset: ") +
              (it == m_offsets.cend() ? QStringLiteral("null") : QString::number(*it)));
    // A folder without a saved offset leaves the bar where it is. Qt clamps setValue to the bar's
    // current range, so an offset beyond the rows laid out so far is cut short.
    if (it != m_offsets.cend() && m_scrollBar)
        m_scrollBar->setValue(*it);
}

void ScrollOffsetMixin::retrievePos(int offset)
{
    QPointer<QScrollBar> bar = m_scrollBar;
    if (!bar)
        return;
    // The bar is also the timer's context object, so Qt drops the call if the bar is destroyed
    // during the delay.
    QTimer::singleShot(kRetrieveDelayMs, bar, [bar, offset] {
        if (bar)
            bar->setValue(offset);
    });
}
