#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAbstractItemView;
class QWidget;

/**
 * Tells taps from long presses and drags on the rows of a list, as a filter on its viewport.
 *
 * A left press on a pressable row starts the hold; held for the long-press time it long-presses
 * that row, and the release then does nothing. A move past the drag distance before that makes
 * the press a scroll. A release on the row that was pressed taps it. Presses, releases and double
 * clicks on the viewport are taken; moves go on to the list so it can scroll.
 */
class RowPressRecognizer : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Whether a press on the row may tap or long-press it; any row when unset.
        std::function<bool(int row)> pressable;
        // A tap, with where the press and the release happened.
        std::function<void(int row, QPoint pressPos, QPoint releasePos)> tap;
        // A long press; a list without one only taps.
        std::function<void(int row)> longPress;
    };

    RowPressRecognizer(QAbstractItemView *view, Hooks hooks, QObject *parent);

    // Test seam: the hold time of a long press.
    void setLongPressMs(int ms) { m_longPress.setInterval(ms); }
    bool longPressPending() const { return m_longPress.isActive(); }
    // The press under way became a drag (scroll or pull): it neither taps nor long-presses.
    void cancelPress();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool pressable(int row) const;

    QPointer<QAbstractItemView> m_view;
    Hooks m_hooks;
    // Compared by address only: events reach the filter while the list is being torn down.
    QWidget *m_viewport = nullptr;
    QTimer m_longPress;
    int m_pressedRow = -1;
    QPoint m_pressPos;
    bool m_longPressed = false;
};
