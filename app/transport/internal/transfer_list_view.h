#pragma once

#include <QListView>
#include <QPoint>

class QTimer;

/**
 * The list view of a transfer tab: tells a tap from a long press (held 500 ms without moving
 * away), and reports both with the entry and the position inside it. No item selection of its
 * own: the tabs keep the ticks in their items. A change of a row's look repaints that row only:
 * QListView would lay every row out again for it, which a list of thousands of rows of
 * different heights does in batches across many turns of the event loop, repainting it whole.
 */
class TransferListView : public QListView
{
    Q_OBJECT
public:
    explicit TransferListView(QWidget *parent = nullptr);

signals:
    void tapped(const QModelIndex &index, const QPoint &pos);
    void longPressed(const QModelIndex &index);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QTimer *m_holdTimer;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_longPressFired = false;
};
