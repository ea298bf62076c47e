#pragma once

#include <QCoroTask>
#include <QVariant>

#include <functional>

class QWidget;
class DialogRoute;

/**
 * Opens any dialog body with a fade-and-scale entrance (10 % to full size, 200 ms) over a dimmed
 * barrier that closes it when tapped.
 */
class AnimationDialog
{
public:
    using ContentBuilder = std::function<QWidget *()>;

    // Completes with the value the route is popped with (invalid for a barrier tap).
    static QCoro::Task<QVariant> showAnimationDialog(QWidget *context, ContentBuilder builder);
    // The same, handing back the route instead of waiting for it.
    static DialogRoute *open(QWidget *context, const ContentBuilder &builder);
};
