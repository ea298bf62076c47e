/*
 * Puts caller-built content on a modal route with fixed barrier and transition settings; the
 * awaiting variant opens the route in the same way and then hands back the value it is popped
 * with.
 */
#include "widget/dialog/animation_dialog.h"

#include "widget/dialog/dialog_route.h"

#include <QPointer>
#include <QWidget>

DialogRoute *AnimationDialog::open(QWidget *context, const ContentBuilder &builder)
{
    DialogRoute::Options options;
    options.barrierColor = 0x73000000;
    options.barrierDismissible = true;
    options.durationMs = 200;
    options.transition = DialogRoute::Transition::FadeScale;
    // Calling an empty std::function would throw, so a missing builder, like one that returns
    // null, ends in a blank widget.
    QWidget *content = builder ? builder() : nullptr;
    if (!content)
        content = new QWidget;
    Q_UNUSED(context)
    return DialogRoute::open(content, options);
}

QCoro::Task<QVariant> AnimationDialog::showAnimationDialog(QWidget *context, ContentBuilder builder)
{
    QPointer<DialogRoute> route = open(context, builder);
    // Without a route there is nothing to wait for, so the caller gets an invalid value at once.
    if (!route)
        co_return QVariant();
    co_return co_await route->result();
}
