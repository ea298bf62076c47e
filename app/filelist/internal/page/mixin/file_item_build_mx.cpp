/*
 * Turns presses on the rows of a folder list into view-model calls and host callbacks, and drives
 * the slide into and out of select mode. RowPressRecognizer reports taps and long presses by row:
 * a tap goes to tapRow, a long press runs the longPressRow coroutine in m_work. The controller
 * repaints the viewport at each step and emits animChanged, while the delegate reads the same
 * progress through anim().
 */
#include "filelist/internal/page/mixin/file_item_build_mx.h"

#include "filelist/internal/page/mixin/file_list_model.h"
#include <list_kit/list_rows.h>

#include <vmodel/file_list_vmodel.h>

#include <widget/list/common_list_tile.h>

#include <kit/curves.h>
#include <kit/scroll_indicator.h>

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>

FileItemBuildMx::FileItemBuildMx(FileListVModel *vmodel, Host host, QObject *parent)
    : QObject(parent), m_vmodel(vmodel), m_host(std::move(host)), m_view(new QListView)
{
    m_model = new FileListModel(vmodel, this);
    m_delegate = new FileItemDelegate(
        vmodel, [this] { return anim(); }, this);
    m_view->setObjectName(QStringLiteral("fileListView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    kit::ScrollIndicator::attach(m_view);
    m_view->setFocusPolicy(Qt::NoFocus);
    // Before the thumbnail watcher: a filter installed later sees the events first.
    RowPressRecognizer::Hooks presses;
    // The guide's close area is tested first, against the point of release. A hit there returns
    // early, so the same tap does not also open or toggle the row beneath.
    presses.tap = [this](int row, QPoint, QPoint releasePos) {
        const QRect rowRect = m_view->visualRect(m_model->index(row));
        if (m_delegate->maskCloseRect(rowRect, row).contains(releasePos)) {
            m_vmodel->work().start(m_vmodel->setSmartGuide());
            return;
        }
        tapRow(row);
    };
    presses.longPress = [this](int row) { m_work.start(longPressRow(row)); };
    m_presses = new RowPressRecognizer(m_view, presses, this);
    m_delegate->thumbnails()->watch(m_view);
    connect(m_delegate->thumbnails(), &RowThumbnails::loaded, m_view->viewport(), qOverload<>(&QWidget::update));

    m_controller.setDuration(kDurationMs);
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setEasingCurve(kit::fastOutSlowIn());
    connect(&m_controller, &QVariantAnimation::valueChanged, this, [this] {
        m_view->viewport()->update();
        emit animChanged(anim());
    });

    // Rows are read while painting, so a change must repaint even when the number of rows stays
    // the same.
    if (m_vmodel)
        connect(m_vmodel, &FileBaseVModel::changed, m_view->viewport(), qOverload<>(&QWidget::update));
}

FileItemBuildMx::~FileItemBuildMx()
{
    m_controller.stop();
    // A view that was put into a parent is deleted by that parent; only one never placed is
    // deleted here.
    if (m_view && !m_view->parent())
        delete m_view;
}

double FileItemBuildMx::anim() const
{
    // An invalid value counts as 0, so anim() is then 1. An eased value of 0.25 gives 0.75.
    const QVariant value = m_controller.currentValue();
    return 1.0 - (value.isValid() ? value.toDouble() : 0.0);
}

void FileItemBuildMx::startAnimate()
{
    // A running slide turns round from where it is: reversed 100 ms in, it needs about 100 ms to
    // get back. Only a stopped one is started.
    m_controller.setDirection(QAbstractAnimation::Forward);
    if (m_controller.state() != QAbstractAnimation::Running)
        m_controller.start();
}

void FileItemBuildMx::reverseAnimate()
{
    m_controller.setDirection(QAbstractAnimation::Backward);
    if (m_controller.state() != QAbstractAnimation::Running)
        m_controller.start();
}

void FileItemBuildMx::cancelPress()
{
    m_presses->cancelPress();
}

void FileItemBuildMx::tapRow(int index)
{
    if (!m_vmodel)
        return;
    const FileHierarchyNode *node = m_vmodel->currentNode();
    if (!node || index < 0 || index >= node->items.size())
        return;
    if (m_host.onInteraction)
        m_host.onInteraction();
    if (m_vmodel->selectMode()) {
        m_vmodel->setItemSelect(index, !node->items.at(index).selected);
        return;
    }
    if (m_host.handleNasFileClick)
        m_host.handleNasFileClick(node->items.at(index).item);
}

QCoro::Task<> FileItemBuildMx::longPressRow(int index)
{
    if (!m_vmodel || m_vmodel->isMoving() || !m_vmodel->getItem(index))
        co_return;
    if (m_host.onInteraction)
        m_host.onInteraction();
    if (m_vmodel->selectMode())
        co_return;
    startAnimate();
    // Read before the wait and the switch to select mode, since either may move the list;
    // retrievePos gets this old offset at the end.
    const int offset = m_view->verticalScrollBar()->value();
    QPointer<FileItemBuildMx> self(this);
    QPointer<FileListVModel> vmodel = m_vmodel;
    co_await vmodel->tryDismissSmartGuide();
    if (!self || !vmodel)
        co_return;
    vmodel->setSelectMode(true);
    if (m_host.increase)
        m_host.increase();
    // The folder may have changed during the wait, so the node is fetched again and the index
    // checked against its present size.
    const FileHierarchyNode *node = vmodel->currentNode();
    if (node && index < node->items.size())
        vmodel->setItemSelect(index, !node->items.at(index).selected);
    if (m_host.retrievePos)
        m_host.retrievePos(offset);
}
