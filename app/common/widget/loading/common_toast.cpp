/*
 * Shows one toast at a time as a child of the module's window. show() removes the previous toast,
 * builds and centres the new one, and starts a timer that hides and deletes it.
 */
#include "common/widget/loading/common_toast.h"

#include "common/widget/module_window.h"
#include "common/widget/widget_style.h"

#include <kit/screen_util.h>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
QString s_last;
// A QPointer, because the timer deletes the toast: it then turns null by itself instead of
// dangling.
QPointer<QWidget> s_toast;
}  // namespace

void CommonToast::show(const QString &message, int durationMs)
{
    // Recorded before the window check, so lastMessage() also returns a message that had no window
    // to appear in.
    s_last = message;
    if (s_toast) {
        s_toast->hide();
        s_toast->deleteLater();
    }
    QWidget *window = ModuleWindow::get();
    if (!window)
        return;

    auto *toast = new QWidget(window);
    toast->setObjectName(QStringLiteral("commonToast"));
    // Mouse events pass through to the widgets below, so a toast never blocks a click.
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setAttribute(Qt::WA_StyledBackground);
    toast->setStyleSheet(QStringLiteral("#commonToast{background:%1;border-radius:%2px;}").arg(css(0xFF000000)).arg(8));
    auto *layout = new QVBoxLayout(toast);
    layout->setContentsMargins(16_w, 10_h, 16_w, 10_h);
    auto *label = new QLabel(message, toast);
    label->setObjectName(QStringLiteral("commonToastText"));
    label->setFont(makeFont(14_sp));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFFFFFFFF)));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMaximumWidth(std::max(1, window->width() - 80_w));
    layout->addWidget(label);
    // The size must be settled before the move, since centring is computed from it.
    toast->adjustSize();
    toast->move((window->width() - toast->width()) / 2, (window->height() - toast->height()) / 2);
    toast->show();
    toast->raise();
    s_toast = toast;

    // The timer is a child of its toast and the handler captures that toast, so an earlier timer
    // cannot close a later toast.
    auto *timer = new QTimer(toast);
    timer->setObjectName(QStringLiteral("commonToastTimer"));
    timer->setSingleShot(true);
    // A duration of zero or less becomes 1 ms.
    timer->setInterval(std::max(1, durationMs));
    QObject::connect(timer, &QTimer::timeout, toast, [toast] {
        toast->hide();
        toast->deleteLater();
    });
    timer->start();
}

QString CommonToast::lastMessage()
{
    return s_last;
}

QWidget *CommonToast::current()
{
    return s_toast;
}
