/*
 * Sorts mouse input on the list into scrolls, taps and long presses, and keeps changes of a row's
 * look cheap. A press records the entry under the pointer and starts the hold timer; moving too
 * far drops that entry, and otherwise the timer or the release decides which signal goes out. The
 * handlers and the timer share the pressed index and the fired flag, so one press gives at most
 * one of the two signals.
 */
#include "transport/internal/transfer_list_view.h"

#include "transport/internal/transfer_list_model.h"

#include <kit/scroll_indicator.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

TransferListView::TransferListView(QWidget *parent) : QListView(parent), m_holdTimer(new QTimer(this))
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    kit::ScrollIndicator::attach(this);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    // Rows are laid out 500 at a time with a return to the event loop between batches, so a long
    // list does not block the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(500);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        if (!m_pressed.isValid())
            return;
        m_longPressFired = true;
        emit longPressed(m_pressed);
    });
}

void TransferListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // An entry's height follows its kind, section and the select mode, which come with row
    // insertions, removals and layout changes; a change naming other roles cannot move a row.
    const bool heightsKept =
        !roles.isEmpty() && !roles.contains(Qt::SizeHintRole) && !roles.contains(TransferListModel::kHeightRole);
    // An empty role list means anything may have changed, so it takes the full layout path; a
    // change naming only kRowDataRole takes the short one.
    if (heightsKept)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else
        QListView::dataChanged(topLeft, bottomRight, roles);
}

void TransferListView::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->position().toPoint();
    // Kept as a persistent index: rows inserted or removed during the hold shift it along, and
    // removal of the entry itself makes it invalid, which the timer and the release both check.
    m_pressed = indexAt(m_pressPos);
    m_longPressFired = false;
    if (m_pressed.isValid())
        m_holdTimer->start();
    event->accept();
}

void TransferListView::mouseMoveEvent(QMouseEvent *event)
{
    // A drag is a scroll, neither tap nor long press.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() > 10) {
        // The distance is the sum of both axes: 6 across and 5 down gives 11 and cancels, while 5
        // and 5 gives 10 and still counts as holding still.
        m_holdTimer->stop();
        m_pressed = QModelIndex();
    }
    event->accept();
}

void TransferListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_holdTimer->stop();
    const QModelIndex pressed = m_pressed;
    m_pressed = QModelIndex();
    if (m_longPressFired || !pressed.isValid())
        return;
    const QPoint pos = event->position().toPoint();
    // A move too short to cancel can still cross into a neighbouring entry; that is no tap on
    // either.
    if (indexAt(pos) != pressed)
        return;
    const QRect rect = visualRect(pressed);
    Q_UNUSED(rect);
    emit tapped(pressed, pos);
    event->accept();
}
