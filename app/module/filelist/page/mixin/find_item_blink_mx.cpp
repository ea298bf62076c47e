/*
 * Finds one item of a listing, scrolls its row into view and blinks the row's background.
 * initState reads the item and registers a refresh listener; the listener leads through timers to
 * frameCallback, scrollStep and startBlinkAnimateOnlyOnce. Row painting takes part by calling
 * rowColor, which creates an AnimationWrapper per row index, and each animation tick asks the host
 * for a repaint. The timer steps look at the host's widgets afresh, as these may be gone by then.
 */
#include "module/filelist/page/mixin/find_item_blink_mx.h"

#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/vmodel/file_list_vmodel.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

// Segment ends on the 0..1 controller, from the weights 50, 10 and 30.
constexpr double kRiseEnd = 50.0 / 90.0;
// On the 1500 ms run the rise ends at about 833 ms and the hold at 1000 ms, leaving 500 ms for the
// way back.
constexpr double kHoldEnd = 60.0 / 90.0;

// Mixes alpha too, since white is opaque and the highlight is not: halfway from 255 to 102 the
// alpha is 178.5, rounded to 179.
QColor lerp(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

std::optional<NasFile> hlItemOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    NasFile file;
    if (map.value(QStringLiteral("name")).typeId() == QMetaType::QString)
        file.name = map.value(QStringLiteral("name")).toString();
    if (map.value(QStringLiteral("path")).typeId() == QMetaType::QString)
        file.path = map.value(QStringLiteral("path")).toString();
    if (map.contains(QStringLiteral("isFile")))
        file.isFile = map.value(QStringLiteral("isFile")).toBool();
    // An item without a full path is refused: the later comparison could match it with a listed
    // entry that has none either.
    if (!file.intactPath())
        return std::nullopt;
    return file;
}

}  // namespace

AnimationWrapper::AnimationWrapper(QObject *parent) : QObject(parent)
{
    m_controller.setDuration(kDurationMs);
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    connect(&m_controller, &QVariantAnimation::valueChanged, this, &AnimationWrapper::ticked);
}

QColor AnimationWrapper::colorAt(double t)
{
    const QColor white(0xFF, 0xFF, 0xFF);
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would drop.
    const QColor highlight = QColor::fromRgba(kHighlight);
    if (t <= 0)
        return white;
    if (t < kRiseEnd)
        return lerp(white, highlight, t / kRiseEnd);
    if (t < kHoldEnd)
        return highlight;
    if (t < 1)
        return lerp(highlight, white, (t - kHoldEnd) / (1 - kHoldEnd));
    return white;
}

void AnimationWrapper::startAnimate()
{
    // A finished blink stays finished until it is reset.
    if (m_disposed || m_controller.state() == QAbstractAnimation::Running || m_controller.currentTime() > 0)
        return;
    m_controller.start();
}

void AnimationWrapper::reset()
{
    if (m_disposed)
        return;
    // Stopping keeps the current time, so it is also set to 0; startAnimate() refuses to run while
    // it is above 0.
    m_controller.stop();
    m_controller.setCurrentTime(0);
}

void AnimationWrapper::dispose()
{
    if (m_disposed)
        return;
    // From here on startAnimate() and reset() do nothing. The wrapper stays in the row map until
    // rowColor() replaces it.
    m_disposed = true;
    m_controller.stop();
}

FindItemBlinkMx::FindItemBlinkMx(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

FindItemBlinkMx::~FindItemBlinkMx()
{
    dispose();
}

void FindItemBlinkMx::initState(const QVariant &arguments)
{
    const QVariantMap map = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
    if (!m_host.vmodel)
        return;
    // Set for each page that has a view model, even when there is no item to look for.
    m_host.vmodel->setUseLargePage(map.value(QStringLiteral("largePage")).toBool());
    m_hlItem = hlItemOf(map.value(QStringLiteral("hlItem")));
    if (!m_hlItem)
        return;
    QPointer<FindItemBlinkMx> self(this);
    m_removeListener = m_host.vmodel->addRefreshCompleteListener([self] {
        if (self)
            self->addPostFrameCallback();
    });
}

QWidget *FindItemBlinkMx::wrapContent(QWidget *child)
{
    m_listArea = child;
    return child;
}

void FindItemBlinkMx::addPostFrameCallback()
{
    // Several refreshes within one frame share a single pending callback.
    if (m_frameScheduled)
        return;
    m_frameScheduled = true;
    // After the next frame: the list has been laid out by then (or is retried).
    QTimer::singleShot(kFrameMs, this, &FindItemBlinkMx::frameCallback);
}

void FindItemBlinkMx::frameCallback()
{
    // Cleared first, because the retry below goes through addPostFrameCallback(), which would
    // otherwise return at once and end the search.
    m_frameScheduled = false;
    if (!m_listArea || m_listArea->width() <= 0 || m_listArea->height() <= 0 || !m_listArea->isVisible()) {
        filePrint(QStringLiteral("find hlItem with no result for renderBox.size is zero, try again"));
        addPostFrameCallback();
        return;
    }
    int index = -1;
    if (m_host.vmodel && m_hlItem) {
        const QList<SelectItem<NasFile>> items = m_host.vmodel->fileItems();
        for (int i = 0; i < items.size(); ++i) {
            // The first match wins; the loop index serves as the row number in the scroll
            // arithmetic.
            if (items.at(i).item.intactPath() == m_hlItem->intactPath()) {
                index = i;
                break;
            }
        }
    }
    filePrint(QStringLiteral("find hlItem with index: ") + QString::number(index));
    emit itemFound(index);
    if (index >= 0) {
        QPointer<FindItemBlinkMx> self(this);
        QTimer::singleShot(kFindDelayMs, this, [self, index] {
            if (self)
                self->scrollStep(index);
        });
    }
    // The listener goes whether or not the item was found, so later refreshes do not scroll the
    // list again.
    if (m_removeListener) {
        m_removeListener();
        m_removeListener = nullptr;
    }
}

void FindItemBlinkMx::scrollStep(int index)
{
    QScrollBar *bar = m_host.scrollBar;
    if (!bar || !m_listArea)
        return;
    // The pinned header covers part of the list area, so only the height left for rows counts as
    // viewport.
    const double viewport = m_listArea->height() - (m_host.stickHeaderHRT ? m_host.stickHeaderHRT() : 0);
    const double target = calculateItemScrollOffset(viewport, bar->value(), index, fileLayoutSizes().kListTileHeight);
    const int clamped = std::clamp(int(std::lround(target)), bar->minimum(), bar->maximum());
    const int duration = scrollDurationMs(index);
    emit scrollStarted(clamped, duration);
    // A running scroll is stopped before a new one drives the same bar. It was started with
    // DeleteWhenStopped, so stopping also disposes of it, and m_scroll, a QPointer, does not
    // dangle.
    if (m_scroll)
        m_scroll->stop();
    if (duration == 0) {
        bar->setValue(clamped);
    } else {
        auto *scroll = new QPropertyAnimation(bar, "value", this);
        QEasingCurve easeIn(QEasingCurve::BezierSpline);
        easeIn.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
        scroll->setEasingCurve(easeIn);
        scroll->setDuration(duration);
        scroll->setStartValue(bar->value());
        scroll->setEndValue(clamped);
        m_scroll = scroll;
        scroll->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QPointer<FindItemBlinkMx> self(this);
    QTimer::singleShot(kBlinkDelayMs, this, [self, index] {
        if (self)
            self->startBlinkAnimateOnlyOnce(index);
    });
}

// Moves as little as needed. With rows of 60 and a viewport of 600, row 20 at offset 0 has its
// bottom at 1260, so the result is 660 and the row ends at the lower edge. Row 5 at offset 1000
// has its top at -700, so the result is 300 and the row starts at the upper edge. A row that is
// fully visible keeps the current offset.
double FindItemBlinkMx::calculateItemScrollOffset(double viewport, double current, int index, double rowHeight)
{
    const double top = rowHeight * index - current;
    const double bottom = top + rowHeight;
    if (top >= 0 && bottom <= viewport)
        return current;
    if (bottom <= 0 || (top < 0 && bottom > 0))
        return current - std::abs(top);
    return current + (bottom - viewport);
}

int FindItemBlinkMx::scrollDurationMs(int index)
{
    // Rows from 100 on are jumped to, rows 51 to 99 take 2000 ms and rows up to 50 take 500 ms.
    if (index >= 100)
        return 0;
    return index > 50 ? 2000 : 500;
}

QColor FindItemBlinkMx::rowColor(int index)
{
    AnimationWrapper *wrapper = m_wrappers.value(index);
    // A disposed wrapper can no longer blink, so a row painted after dispose() gets a new one.
    // deleteLater() puts off the deletion until control is back in the event loop.
    if (wrapper && wrapper->disposed()) {
        m_wrappers.remove(index);
        wrapper->deleteLater();
        wrapper = nullptr;
    }
    if (!wrapper) {
        wrapper = new AnimationWrapper(this);
        connect(wrapper, &AnimationWrapper::ticked, this, [this] {
            if (m_host.repaint)
                m_host.repaint();
        });
        m_wrappers.insert(index, wrapper);
    }
    return wrapper->color();
}

void FindItemBlinkMx::resetAll()
{
    for (AnimationWrapper *wrapper : std::as_const(m_wrappers))
        wrapper->reset();
    if (m_host.repaint)
        m_host.repaint();
}

void FindItemBlinkMx::startBlinkAnimateOnlyOnce(int index)
{
    // A row inside the viewport is built even when its first paint is still queued.
    if (!m_wrappers.contains(index) && m_host.scrollBar && m_listArea) {
        const int rowHeight = fileLayoutSizes().kListTileHeight;
        const int top = rowHeight * index - m_host.scrollBar->value();
        const int viewport = m_listArea->height() - (m_host.stickHeaderHRT ? m_host.stickHeaderHRT() : 0);
        // A partly visible row counts as well. A row outside the viewport gets no wrapper here,
        // and without one nothing starts and blinkStarted is not emitted.
        if (top + rowHeight > 0 && top < viewport)
            rowColor(index);
    }
    AnimationWrapper *wrapper = m_wrappers.value(index);
    if (!wrapper)
        return;
    emit blinkStarted(index);
    wrapper->startAnimate();
}

void FindItemBlinkMx::dispose()
{
    // Clearing the function after the call makes a second dispose(), such as the one from the
    // destructor, harmless.
    if (m_removeListener) {
        m_removeListener();
        m_removeListener = nullptr;
    }
    for (AnimationWrapper *wrapper : std::as_const(m_wrappers))
        wrapper->dispose();
}
