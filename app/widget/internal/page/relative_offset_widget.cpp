/*
 * Keeps a floating mask beside a marked widget at or below a child, and separately reports the
 * screen position of another child. Layout events caught by the event filter queue afterLayout(),
 * which looks up the marked widget and starts two single-shot timers. Their timeouts feed size and
 * offset to the model, whose rectChanged() drives buildMask(). The mask is a sibling of the
 * watched child, so moving it raises no event in the filtered tree and the chain ends there.
 */
#include "widget/internal/page/relative_offset_widget.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {
const char *const kDeferredMark = "nasDeferredMark";
}

void DeferredVModel::emmitSize(QSize size)
{
    if (m_size == size)
        return;
    m_size = size;
    notifyRectChangedIfNeed();
}

void DeferredVModel::emmitOffset(QPoint offset)
{
    if (m_offset == offset)
        return;
    m_offset = offset;
    notifyRectChangedIfNeed();
}

std::optional<QRect> DeferredVModel::computeRelativeRect(std::optional<QSize> size, std::optional<QPoint> offset)
{
    if (!size || !offset)
        return std::nullopt;
    return QRect(*offset, *size);
}

// Runs when either half changes. The first half alone gives no rectangle; later, if both change,
// each can emit, so one signal may pair a new size with the old offset.
void DeferredVModel::notifyRectChangedIfNeed()
{
    const std::optional<QRect> rect = computeRelativeRect(m_size, m_offset);
    if (!rect || rect == m_rect)
        return;
    // Stored before the signal because buildMask() reads it back through rect().
    m_rect = rect;
    emit rectChanged(*rect);
}

QWidget *buildDeferredWrapWidget(QWidget *child, bool enabled)
{
    // Setting a property is not among the events the filter reacts to, so a mark added later
    // counts from the next layout event on. Passing enabled as false leaves an earlier mark in
    // place.
    if (child && enabled)
        child->setProperty(kDeferredMark, true);
    return child;
}

RelativeOffsetWidget::RelativeOffsetWidget(QWidget *child, QWidget *mask, MaskBuilder maskBuilder, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_mask(mask)
    , m_maskBuilder(std::move(maskBuilder))
    , m_model(new DeferredVModel(this))
{
    setObjectName(QStringLiteral("relativeOffsetWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    if (m_mask) {
        m_mask->setParent(this);
        // An explicitly hidden child stays hidden when its parent is shown; without this the mask
        // would appear before its anchor is known.
        m_mask->hide();
    }
    for (QTimer *timer : {&m_sizeReport, &m_offsetReport}) {
        timer->setSingleShot(true);
        timer->setInterval(50);
    }
    connect(&m_sizeReport, &QTimer::timeout, this, [this] { m_model->emmitSize(m_pendingSize); });
    connect(&m_offsetReport, &QTimer::timeout, this, [this] { m_model->emmitOffset(m_pendingOffset); });
    connect(m_model, &DeferredVModel::rectChanged, this, &RelativeOffsetWidget::buildMask);
    watch(m_child);
}

void RelativeOffsetWidget::setReportDelayMs(int ms)
{
    m_sizeReport.setInterval(ms);
    m_offsetReport.setInterval(ms);
}

void RelativeOffsetWidget::watch(QObject *object)
{
    // The whole widget subtree is filtered, because Qt sends a Move only to the widget that moved
    // and the marked one may sit at any depth. Installing the filter again on the same object does
    // not make it run twice.
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType())
            watch(child);
    }
}

bool RelativeOffsetWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *added = static_cast<QChildEvent *>(event)->child(); added && added->isWidgetType())
                watch(added);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            // Geometry events arrive while the layout runs; read the positions once it is done.
            QMetaObject::invokeMethod(this, &RelativeOffsetWidget::afterLayout, Qt::QueuedConnection);
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void RelativeOffsetWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QMetaObject::invokeMethod(this, &RelativeOffsetWidget::afterLayout, Qt::QueuedConnection);
}

void RelativeOffsetWidget::afterLayout()
{
    // findChildren walks depth-first with children in order; the first mark wins.
    m_tracked = m_child->property(kDeferredMark).toBool() ? m_child : nullptr;
    if (!m_tracked) {
        const QList<QWidget *> all = m_child->findChildren<QWidget *>();
        for (QWidget *w : all) {
            if (w->property(kDeferredMark).toBool()) {
                m_tracked = w;
                break;
            }
        }
    }
    if (!m_tracked)
        return;
    // The size timer restarts only for a new size, the offset timer on every pass; emmitOffset()
    // then drops an unchanged position.
    if (m_lastSize != m_tracked->size()) {
        m_lastSize = m_tracked->size();
        m_pendingSize = m_tracked->size();
        m_sizeReport.start();
    }
    m_pendingOffset = m_tracked->mapTo(this, QPoint(0, 0));
    m_offsetReport.start();
}

void RelativeOffsetWidget::buildMask()
{
    const std::optional<QRect> rect = m_model->rect();
    if (!m_mask || !rect)
        return;
    // A rectangle at (10, 20) of 100 x 40 gives the anchor (110, 40). QRect::right() would give
    // 109, as it names the last pixel inside. A mask 30 high then lands at y 25 by default, which
    // is why adjustSize() has to come before its height is read.
    const QPoint anchor(rect->left() + rect->width(), rect->top() + rect->height() / 2);
    m_mask->adjustSize();
    if (m_maskBuilder)
        m_maskBuilder(this, m_mask, anchor);
    else
        m_mask->move(anchor.x(), anchor.y() - m_mask->height() / 2);
    m_mask->show();
    m_mask->raise();
}

DeferredLayoutWidget::DeferredLayoutWidget(std::function<QWidget *()> builder,
                                           std::function<void(QPoint)> onOffsetChanged, QWidget *parent)
    : QWidget(parent), m_child(builder ? builder() : nullptr), m_onOffsetChanged(std::move(onOffsetChanged))
{
    setObjectName(QStringLiteral("deferredLayoutWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child) {
        layout->addWidget(m_child);
        m_child->installEventFilter(this);
    }
    // The widget filters itself too: when it moves, the child's screen position changes although
    // the child gets no Move of its own.
    installEventFilter(this);
}

bool DeferredLayoutWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        QPointer<DeferredLayoutWidget> self(this);
        // Each event gets its own check instead of restarting a shared one: events at 0 and 100 ms
        // are checked at 300 and 400 ms, and the second reports only if the position has changed
        // since.
        QTimer::singleShot(m_delayMs, this, [self] {
            if (self)
                self->check();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void DeferredLayoutWidget::check()
{
    if (!m_child || !m_child->isVisible())
        return;
    const QPoint offset = m_child->mapToGlobal(QPoint(0, 0));
    if (m_lastOffset == offset)
        return;
    m_lastOffset = offset;
    if (m_onOffsetChanged)
        m_onOffsetChanged(offset);
}
