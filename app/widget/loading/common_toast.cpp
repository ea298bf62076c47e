/*
 * Shows short messages in a box laid over the module's window, one at a time. show() drops the
 * toast before it, builds a new one as a child of the window, sizes it, places it and starts the
 * timer that removes it. The current toast and the last message are kept in file-level variables
 * shared by the static methods.
 */
#include "widget/loading/common_toast.h"

#include "widget/internal/text/wrap_width.h"
#include "widget/module_window.h"
#include "widget/widget_style.h"
#include <core/utils/toast_notice.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

// The toast's black rounded box, antialiased.
class ToastBox : public QWidget
{
public:
    ToastBox(QWidget *parent, quint32 color) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(path, argb(m_color));
    }

private:
    static constexpr int kRadius = 8;
    quint32 m_color;
};

QString s_last;
// Becomes null by itself when the toast is deleted, also when that happens along with its window.
QPointer<QWidget> s_toast;
}  // namespace

void CommonToast::show(const QString &message, int durationMs)
{
    show(message, durationMs, Style{});
}

bool CommonToast::show(const QString &message, int durationMs, const Style &style)
{
    // Recorded before the window is looked up, so lastMessage() also returns a text that could not
    // be shown.
    s_last = message;
    if (s_toast) {
        s_toast->hide();
        s_toast->deleteLater();
    }
    QWidget *window = ModuleWindow::get();
    if (!window)
        return false;

    auto *toast = new ToastBox(window, style.background.value_or(0xFF000000));
    toast->setObjectName(QStringLiteral("commonToast"));
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(toast);
    layout->setContentsMargins(16_w, 10_h, 16_w, 10_h);
    auto *label = new QLabel(message, toast);
    label->setObjectName(QStringLiteral("commonToastText"));
    // The style has to be applied before the width is worked out, because the wrapping is measured
    // with the label's font.
    Type::kMessage.withColor(style.text.value_or(Palette::kWhite)).apply(label);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Wrap at the full width limit (a word-wrapping label alone settles on a much narrower
    // column), narrowed only to keep a last character from standing alone.
    const int limit = std::max(1, window->width() - 80_w);
    label->setFixedWidth(std::max(1, WrapWidth::avoidingLoneLast(message, label->font(), limit)));
    layout->addWidget(label);
    // The position below depends on the final size: a toast 40 high in a window 800 high is
    // centred at y = 380.
    toast->adjustSize();
    int y = (window->height() - toast->height()) / 2;
    if (style.position == Position::top)
        y = 100_h;
    else if (style.position == Position::bottom)
        y = window->height() - toast->height() - 100_h;
    toast->move((window->width() - toast->width()) / 2, y);
    toast->show();
    toast->raise();
    s_toast = toast;

    // The timer is a child of its toast and acts on that one only, so a replaced toast's timer
    // cannot hide the newer one.
    auto *timer = new QTimer(toast);
    timer->setObjectName(QStringLiteral("commonToastTimer"));
    timer->setSingleShot(true);
    timer->setInterval(std::max(1, durationMs));
    QObject::connect(timer, &QTimer::timeout, toast, [toast] {
        toast->hide();
        toast->deleteLater();
    });
    timer->start();
    return true;
}

QString CommonToast::lastMessage()
{
    return s_last;
}

QWidget *CommonToast::current()
{
    return s_toast;
}

void CommonToast::followNotices()
{
    // A static local is initialised once, so repeated calls do not connect again and no notice is
    // shown twice.
    static const bool following = [] {
        QObject::connect(&ToastNotice::instance(), &ToastNotice::requested, &ToastNotice::instance(),
                         [](const QString &message, int durationMs) { show(message, durationMs); });
        return true;
    }();
    Q_UNUSED(following);
}
