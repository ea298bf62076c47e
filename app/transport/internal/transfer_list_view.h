#pragma once

#include <QListView>
#include <QPoint>

class QTimer;

/**
 * The list view of a transfer tab: tells a tap from a long press (held 500 ms without moving
 * away), and reports both with the entry and the position inside it. No item selection of its
 * own: the tabs keep the ticks in their items.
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
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QTimer *m_holdTimer;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_longPressFired = false;
};
