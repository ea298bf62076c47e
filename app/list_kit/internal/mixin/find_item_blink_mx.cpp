/*
 * Finds a target file in a list after a refresh, scrolls its row into view and blinks the row's
 * background once. Timers chain the steps findStep, scrollStep and startBlinkAnimateOnlyOnce, with
 * delays that all instances share. Painting asks rowColor for a row's colour, which creates that
 * row's AnimationWrapper on demand; the wrapper's changes come back as rowColorChanged to trigger
 * a repaint. initState has to run before the refresh it should react to, since it installs the
 * listener.
 */
#include "list_kit/list_rows.h"

#include <core/json/safety_json.h>
#include <core/logger/log.h>
#include <vmodel/file_base_vmodel.h>

#include <core/logger/file_find_log.h>
#include <QAbstractItemView>
#include <QEasingCurve>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kFadeIn = 50.0 / 90.0;
constexpr double kHoldEnd = 60.0 / 90.0;
// One frame of the screen: a list without a size is measured again after it.
int s_findFrameMs = 16;
int s_findScrollDelayMs = 100;
int s_findBlinkDelayMs = 500;

QColor highlight()
{
    QColor c(0x10, 0x9D, 0xFF);
    c.setAlphaF(0.4);
    return c;
}

// Alpha is blended as well: halfway between opaque white and the 0.4 highlight it is 0.7.
QColor lerp(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

AnimationWrapper::AnimationWrapper(QObject *parent) : QObject(parent)
{
    m_controller.setDuration(kDurationMs);
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setEasingCurve(QEasingCurve::Linear);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, &AnimationWrapper::changed);
}

double AnimationWrapper::value() const
{
    const QVariant v = m_controller.currentValue();
    // Without a valid current value the row counts as not started, which colorAt paints white.
    return v.isValid() ? v.toDouble() : 0.0;
}

QColor AnimationWrapper::color() const
{
    return colorAt(value());
}

QColor AnimationWrapper::colorAt(double t)
{
    const QColor white(Qt::white);
    if (t <= 0.0 || t >= 1.0)
        return white;
    if (t < kFadeIn)
        return lerp(white, highlight(), t / kFadeIn);
    if (t < kHoldEnd)
        return highlight();
    return lerp(highlight(), white, (t - kHoldEnd) / (1.0 - kHoldEnd));
}

void AnimationWrapper::startAnimate()
{
    // A finished run stays at 1.0, so a second call does nothing until reset brings the value back
    // to 0.
    if (m_disposed || m_controller.state() == QAbstractAnimation::Running || value() >= 1.0)
        return;
    m_controller.setDirection(QAbstractAnimation::Forward);
    m_controller.start();
}

void AnimationWrapper::reset()
{
    if (m_disposed)
        return;
    m_controller.stop();
    m_controller.setCurrentTime(0);
    // Emitted by hand so that the row repaints even if the value was already 0 and the animation
    // reported no change.
    emit changed();
}

// Final: later starts and resets do nothing, and buildItemAnimWrapper replaces a disposed wrapper
// when its row is asked for again.
void AnimationWrapper::dispose()
{
    if (m_disposed)
        return;
    m_controller.stop();
    m_disposed = true;
}

FindItemBlinkMx::FindItemBlinkMx(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

FindItemBlinkMx *FindItemBlinkMx::forListView(FileBaseVModel *vmodel, QAbstractItemView *list, int rowHeight,
                                              QObject *parent)
{
    Host host;
    host.vmodel = vmodel;
    host.list = list;
    host.stickHeaderHRT = [] { return 0; };
    host.rowHeight = rowHeight;
    auto *blink = new FindItemBlinkMx(host, parent);
    // The row index is dropped and the whole viewport repaints. With the viewport as receiver, the
    // connection ends when the list goes.
    connect(blink, &FindItemBlinkMx::rowColorChanged, list->viewport(), qOverload<>(&QWidget::update));
    return blink;
}

FindItemBlinkMx::~FindItemBlinkMx()
{
    dispose();
}

// Reads the target file and the page size choice from the route arguments. The page size is passed
// on even without a target; a largePage that is not a bool counts as not given.
void FindItemBlinkMx::initState(const QVariant &routeArguments)
{
    const std::optional<QVariantMap> map = safetyParseMap(routeArguments);
    if (map) {
        const QVariant hl = map->value(QStringLiteral("hlItem"));
        if (hl.userType() == qMetaTypeId<NasFile>())
            m_target = hl.value<NasFile>();
    }
    const QVariant large = map ? map->value(QStringLiteral("largePage")) : QVariant();
    if (m_host.vmodel)
        m_host.vmodel->setUseLargePage(large.typeId() == QMetaType::Bool ? std::optional<bool>(large.toBool())
                                                                         : std::nullopt);
    // Without a target no listener is installed, so no search ever starts.
    if (!m_target || !m_host.vmodel)
        return;
    QPointer<FindItemBlinkMx> self(this);
    m_removeHlListener = m_host.vmodel->addRefreshCompleteListener([self] {
        if (self)
            self->addPostFrameCallback();
    });
}

void FindItemBlinkMx::setStepDelaysMs(int frameMs, int scrollMs, int blinkMs)
{
    s_findFrameMs = frameMs;
    s_findScrollDelayMs = scrollMs;
    s_findBlinkDelayMs = blinkMs;
}

void FindItemBlinkMx::addPostFrameCallback()
{
    // Several refreshes within one frame share a single search.
    if (m_frameScheduled)
        return;
    m_frameScheduled = true;
    QTimer::singleShot(s_findFrameMs, this, &FindItemBlinkMx::findStep);
}

void FindItemBlinkMx::findStep()
{
    // Cleared before the size test, because addPostFrameCallback would otherwise refuse to
    // schedule the retry.
    m_frameScheduled = false;
    QAbstractItemView *list = m_host.list;
    if (!list || !list->isVisible() || list->viewport()->width() <= 0 || list->viewport()->height() <= 0) {
        fPrint(QStringLiteral("find hlItem with no result for renderBox.size is zero, try again"));
        addPostFrameCallback();
        return;
    }
    // Matches by full path, so the target's other fields may be out of date. The index stays -1
    // when the file is not among the loaded items.
    int index = -1;
    if (m_host.vmodel && m_target) {
        const FileEntryList &items = m_host.vmodel->selectItems();
        const std::optional<QString> wanted = m_target->intactPath();
        const auto it = std::find_if(items.cbegin(), items.cend(),
                                     [&](const SelectItem<NasFile> &e) { return e.item.intactPath() == wanted; });
        if (it != items.cend())
            index = int(it - items.cbegin());
    }
    fPrint(QStringLiteral("find hlItem with index: ") + QString::number(index));
    emit found(index);
    if (index != -1)
        QTimer::singleShot(s_findScrollDelayMs, this, [this, index] { scrollStep(index); });
    // Dropped after the first real search, found or not, so later refreshes do not pull the user
    // back to the row. Retries return earlier and keep it.
    if (m_removeHlListener) {
        m_removeHlListener();
        m_removeHlListener = nullptr;
    }
}

// Gives the smallest scroll that shows the whole row. With rows of 60 and a viewport of 600 at
// offset 0, row 12 spans 720 to 780 and needs offset 180, while row 5 needs no move. At offset
// 300, row 2 lies above the top and gives 120.
double FindItemBlinkMx::calculateItemScrollOffset(double viewportHeight, double currentOffset, int index,
                                                  double rowHeight)
{
    const double top = index * rowHeight - currentOffset;
    const double bottom = top + rowHeight;
    if (top < 0)
        return index * rowHeight;
    if (bottom > viewportHeight)
        return currentOffset + (bottom - viewportHeight);
    return currentOffset;
}

void FindItemBlinkMx::scrollStep(int index)
{
    QAbstractItemView *list = m_host.list;
    if (!list)
        return;
    QScrollBar *bar = list->verticalScrollBar();
    const int sticky = m_host.stickHeaderHRT ? m_host.stickHeaderHRT() : 0;
    const double viewport = list->viewport()->height() - sticky;
    // The bar's value is used in the same unit as rowHeight, so the list has to scroll per pixel
    // and not per item.
    const double offset = calculateItemScrollOffset(viewport, bar->value(), index, m_host.rowHeight);
    const int target = std::clamp(int(std::lround(offset)), bar->minimum(), bar->maximum());
    scrollTo(target, index);
    QTimer::singleShot(s_findBlinkDelayMs, this, [this, index] { startBlinkAnimateOnlyOnce(index); });
}

void FindItemBlinkMx::scrollTo(int offset, int index)
{
    QScrollBar *bar = m_host.list->verticalScrollBar();
    // Rows from 100 on are jumped to at once; rows 51 to 99 scroll for two seconds and nearer ones
    // for half a second.
    if (index >= 100) {
        bar->setValue(offset);
        return;
    }
    QEasingCurve easeIn(QEasingCurve::BezierSpline);
    easeIn.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(offset);
    animation->setDuration(index > 50 ? 2000 : 500);
    animation->setEasingCurve(easeIn);
    QPointer<QScrollBar> guarded(bar);
    connect(animation, &QVariantAnimation::valueChanged, this, [guarded](const QVariant &v) {
        if (guarded)
            guarded->setValue(v.toInt());
    });
    // An earlier scroll is stopped first, or both animations would keep setting the same bar.
    if (m_scroll)
        m_scroll->stop();
    m_scroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Wrappers are kept by row index, not by file, and created on first use. A disposed one is
// replaced, so each caller gets one that can still animate.
AnimationWrapper *FindItemBlinkMx::buildItemAnimWrapper(int index)
{
    AnimationWrapper *wrapper = m_animWrappers.value(index);
    if (wrapper && !wrapper->disposed())
        return wrapper;
    if (wrapper)
        wrapper->deleteLater();
    wrapper = new AnimationWrapper(this);
    connect(wrapper, &AnimationWrapper::changed, this, [this, index] { emit rowColorChanged(index); });
    m_animWrappers.insert(index, wrapper);
    return wrapper;
}

QColor FindItemBlinkMx::rowColor(int index)
{
    return buildItemAnimWrapper(index)->color();
}

void FindItemBlinkMx::resetAll()
{
    for (AnimationWrapper *wrapper : std::as_const(m_animWrappers)) wrapper->reset();
}

void FindItemBlinkMx::startBlinkAnimateOnlyOnce(int index)
{
    // A row inside the viewport is built even when its first paint is still queued.
    QAbstractItemView *list = m_host.list;
    // A row that was never painted and lies outside the viewport gets no wrapper, and so does not
    // blink.
    if (!m_animWrappers.contains(index) && list && list->model() &&
        list->visualRect(list->model()->index(index, 0)).intersects(list->viewport()->rect()))
        buildItemAnimWrapper(index);
    if (AnimationWrapper *wrapper = m_animWrappers.value(index))
        wrapper->startAnimate();
}

// May run twice, as the destructor calls it again: the listener is cleared after removal and
// disposed wrappers ignore a second call.
void FindItemBlinkMx::dispose()
{
    if (m_removeHlListener) {
        m_removeHlListener();
        m_removeHlListener = nullptr;
    }
    for (AnimationWrapper *wrapper : std::as_const(m_animWrappers)) wrapper->dispose();
}
