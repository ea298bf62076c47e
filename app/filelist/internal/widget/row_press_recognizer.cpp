/*
 * Turns the raw mouse events of a list's viewport into the tap and long-press hooks. The state of
 * one press lives in m_pressPos, m_pressedRow and m_longPressed: the press sets it, a drag or
 * cancelPress voids it, the timer marks it as held, and the release consumes it.
 */
#include "filelist/internal/widget/row_press_recognizer.h"

#include <widget/list/common_list_tile.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>

RowPressRecognizer::RowPressRecognizer(QAbstractItemView *view, Hooks hooks, QObject *parent)
    : QObject(parent), m_view(view), m_hooks(std::move(hooks)), m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(CommonListTile::kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Set before the hook runs, so the coming release is swallowed and later moves no longer
        // cancel the press.
        m_longPressed = true;
        if (m_pressedRow >= 0 && m_hooks.longPress)
            m_hooks.longPress(m_pressedRow);
    });
}

void RowPressRecognizer::cancelPress()
{
    m_longPress.stop();
    m_pressedRow = -1;
}

bool RowPressRecognizer::pressable(int row) const
{
    if (m_hooks.pressable)
        return m_hooks.pressable(row);
    return row >= 0;
}

bool RowPressRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    // isNull() does not cast: the filter also sees the events a list sends while it is torn down.
    if (watched != m_viewport || m_view.isNull())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_pressPos = mouse->position().toPoint();
            m_pressedRow = m_view->indexAt(m_pressPos).row();
            m_longPressed = false;
            // Without a longPress hook the timer never starts, so a press held for any time still
            // counts as a tap on release.
            if (m_hooks.longPress && pressable(m_pressedRow))
                m_longPress.start();
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A drag is a scroll, not a press; a press already held long stays what it was.
            if (!m_longPressed &&
                (mouse->position().toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
                cancelPress();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_longPress.stop();
            const int row = m_pressedRow;
            // Cleared before the tap hook runs, so the press is finished whatever the hook does to
            // the list. After a cancelled press the row is already -1, which matches no row under
            // the cursor.
            m_pressedRow = -1;
            const QPoint releasePos = mouse->position().toPoint();
            if (m_longPressed || !pressable(row) || m_view->indexAt(releasePos).row() != row)
                return true;
            if (m_hooks.tap)
                m_hooks.tap(row, m_pressPos, releasePos);
            return true;
        }
        // Qt sends this in place of the second press. The release after it finds m_pressedRow at
        // -1, so a quick double click taps a row once.
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
