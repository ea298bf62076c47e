/*
 * Runs a dialog as a child widget laid over its window, from the opening animation to its own
 * deletion. The constructor shows the route and starts the animation, whose values pass through
 * setProgress to the opacity effect and the painted barrier. Barrier taps, the back key and
 * callers all end in pop, which delivers the result first and then plays the same animation
 * backwards; its end deletes the route. In the scaling transition a picture of the content is
 * painted in place of the live widget. The m_closing flag is set before any result goes out and
 * guards against a second close.
 */
#include "widget/dialog/dialog_route.h"

#include "widget/module_window.h"
#include "widget/widget_style.h"

#include <kit/curves.h>
#include <kit/will_pop_scope.h>

#include <QEasingCurve>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The content as drawn, on a transparent ground at the screen's ratio: rounded cards keep their
// antialiased corners (grab() would lay the palette's window colour under them).
QPixmap snapshotOf(QWidget *widget)
{
    // The pixmap is sized in device pixels: a 280 by 160 widget at ratio 2 gives 560 by 320
    // pixels, which still paint as 280 by 160.
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap((QSizeF(widget->size()) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

}  // namespace

DialogRoute *DialogRoute::open(QWidget *content, Options options, QWidget *window)
{
    if (!window)
        window = ModuleWindow::get();
    // Never a window of its own: without the module's window there is nowhere to show it.
    if (!window) {
        // Ownership passed to this call, so the content must be deleted here or it would leak.
        delete content;
        return nullptr;
    }
    return new DialogRoute(content, options, window);
}

DialogRouteStack &DialogRouteStack::instance()
{
    static DialogRouteStack stack;
    return stack;
}

DialogRoute *DialogRoute::of(QWidget *widget)
{
    // The search starts with the widget itself, so passing a route returns that route.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<DialogRoute *>(w))
            return route;
    }
    return nullptr;
}

DialogRoute *DialogRoute::top(QWidget *window)
{
    if (!window)
        window = ModuleWindow::get();
    if (!window)
        return nullptr;
    // raise() moves a widget to the end of its parent's child list, so walking backwards meets the
    // topmost route first. Closing routes are still children while they fade out and have to be
    // skipped.
    const QList<DialogRoute *> routes = window->findChildren<DialogRoute *>(Qt::FindDirectChildrenOnly);
    for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
        if (!(*it)->isClosing())
            return *it;
    }
    return nullptr;
}

DialogRoute::DialogRoute(QWidget *content, Options options, QWidget *window)
    : QWidget(window), m_options(options), m_content(content), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("dialogRoute"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);

    // A duration of zero or less is turned into 1 ms.
    m_animation->setDuration(std::max(1, m_options.durationMs));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(m_options.transition == Transition::FadeScale ? QEasingCurve::BezierSpline
                                                                              : QEasingCurve::Linear);
    if (m_options.transition == Transition::FadeScale)
        m_animation->setEasingCurve(kit::fastOutSlowIn());
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setProgress(v.toDouble()); });
    // The same animation serves both directions: its end deletes a closing route, while for an
    // opening one it settles the progress at exactly 1.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_closing) {
            deleteLater();
            return;
        }
        setProgress(1.0);
    });

    // The route is a plain child outside any layout, so it takes the window's size here and
    // follows later resizes through the event filter.
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    setAttribute(Qt::WA_NoSystemBackground);
    show();
    raise();
    // Forces the layout to run now, so the content has its final size and place before it is drawn
    // into the snapshot.
    layout->activate();
    if (m_options.transition == Transition::FadeScale)
        m_snapshot = snapshotOf(content);
    auto *effect = new QGraphicsOpacityEffect(content);
    effect->setOpacity(0);
    content->setGraphicsEffect(effect);
    content->setFocus();
    setProgress(0.0);
    m_animation->start();
    emit DialogRouteStack::instance().changed();
}

DialogRoute::~DialogRoute()
{
    // Remembered before the flag is overwritten: a popped route has already announced its change,
    // so only one destroyed while open does so here. finish then has an effect only if no result
    // was delivered before.
    const bool wasOpen = !m_closing;
    // No longer the top route for whoever asks while it goes.
    m_closing = true;
    finish({});
    if (wasOpen)
        emit DialogRouteStack::instance().changed();
}

QCoro::Task<> DialogRoute::handleBack()
{
    // The route may be destroyed while the guard is being asked, so self is checked before any
    // member is touched again. If the route was popped in the meantime, pop returns early.
    QPointer<DialogRoute> self(this);
    if (m_closing)
        co_return;
    if (QPointer<kit::WillPopScope> scope = kit::WillPopScope::of(m_content)) {
        const bool allowed = co_await scope->willPop();
        if (!self || !allowed)
            co_return;
    }
    pop({});
}

void DialogRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Back) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    m_work.start(handleBack());
}

QCoro::Task<QVariant> DialogRoute::result() const
{
    // Passes on the completion's own task instead of being a coroutine itself, so no coroutine
    // frame here keeps a pointer to the route.
    return m_result.wait();
}

void DialogRoute::pop(const QVariant &value)
{
    if (m_closing)
        return;
    // Set before finish, because slots connected to closed run inside it and may call pop again.
    m_closing = true;
    // Lets clicks through to the page while the dialog is still fading out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_content && m_options.transition == Transition::FadeScale) {
        // The opening picture is dropped at full size, so closing needs a new one. Setting the
        // same progress again then hides the live content behind it.
        m_snapshot = snapshotOf(m_content);
        setProgress(m_progress);
    }
    finish(value);
    emit DialogRouteStack::instance().changed();
    m_animation->stop();
    m_animation->setDirection(QAbstractAnimation::Backward);
    m_animation->setCurrentTime(int(m_progress * m_animation->duration()));
    m_animation->start();
}

// Both pop and the destructor come here; closed is emitted only when the completion accepts the
// value.
void DialogRoute::finish(const QVariant &value)
{
    if (m_result.resolve(value))
        emit closed(value);
}

double DialogRoute::contentScale() const
{
    // Grows linearly with the progress from 0.1 to 1: at 0.5 the scale is 0.55.
    return m_options.transition == Transition::FadeScale ? 0.1 + 0.9 * m_progress : 1.0;
}

void DialogRoute::setProgress(double value)
{
    m_progress = value;
    // Once fully open, the picture gives way to the live widget. The m_closing check keeps the
    // closing picture, which is set while the progress can still be 1.
    if (m_options.transition == Transition::FadeScale && !m_closing && value >= 1.0)
        m_snapshot = {};
    if (m_content) {
        // While a scale runs the snapshot is drawn instead of the content.
        const double opacity = m_options.transition == Transition::Fade ? value : (m_snapshot.isNull() ? 1.0 : 0.0);
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_content->graphicsEffect()))
            effect->setOpacity(opacity);
    }
    update();
}

bool DialogRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DialogRoute::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from travelling on to the window below, even when the barrier
    // does not close the dialog.
    event->accept();
    if (m_content && m_content->geometry().contains(event->position().toPoint()))
        return;
    if (m_options.barrierDismissible)
        pop({});
}

void DialogRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor barrier = WidgetStyle::argb(m_options.barrierColor);
    // The barrier fades along with the content: a barrier alpha of 0.5 is painted at 0.25 when the
    // progress is 0.5.
    barrier.setAlphaF(barrier.alphaF() * m_progress);
    p.fillRect(rect(), barrier);
    if (!m_snapshot.isNull() && m_content) {
        const double scale = contentScale();
        const QRectF target = m_content->geometry();
        p.setOpacity(std::clamp(m_progress, 0.0, 1.0));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the origin to the content's centre, scaling, and moving back by half the size
        // makes the picture grow from its middle. A 280 by 160 content at scale 0.55 covers 154 by
        // 88.
        p.translate(target.center());
        p.scale(scale, scale);
        p.translate(-target.width() / 2, -target.height() / 2);
        p.drawPixmap(QRectF(QPointF(0, 0), target.size()), m_snapshot, QRectF(m_snapshot.rect()));
    }
}
