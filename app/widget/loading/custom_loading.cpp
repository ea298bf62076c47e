/*
 * Puts a loading indicator over the module's window and keeps track of it through one shared
 * pointer. Both show methods choose an indicator and hand it to showIndicator(), which wraps it in
 * an overlay that displays itself on construction. The overlay watches the window to follow its
 * size and stay on top, until dismiss() clears the pointer and schedules the deletion.
 */
#include "widget/loading/custom_loading.h"

#include "widget/internal/loading/custom_loading_indicator.h"
#include "widget/module_window.h"

#include <login/repository/auth_repository.h>

#include <kit/screen_util.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

/**
 * Covers the window (with a mask) or only the indicator's box (without one), and lifts the
 * indicator 200h above the middle.
 */
class LoadingOverlay : public QWidget
{
public:
    LoadingOverlay(QWidget *indicator, bool needMask, bool dismissOnTap, QWidget *window)
        : QWidget(window), m_indicator(indicator), m_needMask(needMask), m_dismissOnTap(dismissOnTap)
    {
        setObjectName(QStringLiteral("loadingOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        indicator->setParent(this);
        if (window)
            window->installEventFilter(this);
        // Laid out before show(), so the overlay first appears at its proper place and size.
        relayout();
        show();
        raise();
    }

    bool needMask() const { return m_needMask; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A child added to the window is stacked above its siblings; relayout() ends with raise(),
        // which brings the overlay back to the front.
        if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
            relayout();
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_dismissOnTap)
            CustomLoading::dismiss();
    }

private:
    void relayout()
    {
        QWidget *window = parentWidget();
        if (!window)
            return;
        // The size hint is kept within the indicator's own limits, so one with a fixed size gets
        // exactly that size.
        const QSize box =
            m_indicator->sizeHint().expandedTo(m_indicator->minimumSize()).boundedTo(m_indicator->maximumSize());
        // Centred in the window minus a bottom margin of 200h.
        const QRect area(0, 0, window->width(), std::max(0, window->height() - 200_h));
        // QRect::center() rounds down, and the + 1 makes up for it with even sizes. In an area of
        // 400 x 600 the centre is (199, 299), so a box of 100 x 80 starts at (150, 260), with
        // equal space on both sides.
        const QRect boxRect(QPoint(area.center().x() - box.width() / 2 + 1, area.center().y() - box.height() / 2 + 1),
                            box);
        // With a mask the overlay fills the window and takes the presses; without one it shrinks
        // to the indicator, leaving the rest of the page usable.
        if (m_needMask) {
            setGeometry(window->rect());
            m_indicator->setGeometry(boxRect);
        } else {
            setGeometry(boxRect);
            m_indicator->setGeometry(rect());
        }
        raise();
    }

    QWidget *m_indicator;
    bool m_needMask;
    bool m_dismissOnTap;
};

QPointer<QWidget> s_overlay;

}  // namespace

CustomLoading::AppBuilder CustomLoading::init()
{
    return [](QWidget *child) { return child; };
}

bool CustomLoading::pimlo_customized()
{
    // Evaluated on the first call and kept, so a later change of the auth type has no effect. A
    // missing type counts as 0, which means not customised.
    static const bool customized = AuthRepository::instance().authType().value_or(0) == 1;
    return customized;
}

bool CustomLoading::isShow()
{
    return !s_overlay.isNull();
}

QWidget *CustomLoading::overlay()
{
    return s_overlay;
}

void CustomLoading::show(std::optional<QString> text, bool needMask, bool dismissOnTap)
{
    // Checked before an indicator is created, so none is built without an overlay to own it.
    if (isShow())
        return;
    QWidget *indicator = nullptr;
    if (pimlo_customized())
        indicator = new CustomGifLoadingIndicator();
    else
        indicator = new CustomLoadingIndicator(text.value_or(QStringLiteral("加载中...")));
    showIndicator(indicator, needMask, dismissOnTap);
}

void CustomLoading::showCustomLoading()
{
    if (isShow())
        return;
    QWidget *indicator = nullptr;
    if (pimlo_customized())
        indicator = new CustomGifLoadingIndicator(QStringLiteral("assets/images/file/ic_custom_loading.gif"));
    else
        indicator = new CustomLoadingIndicator(QStringLiteral("正在着色，请稍等片刻哦..."));
    showIndicator(indicator, true, false);
}

void CustomLoading::showIndicator(QWidget *indicator, bool needMask, bool dismissOnTap)
{
    QWidget *window = ModuleWindow::get();
    if (!window) {
        // The indicator has no parent yet, so nothing else would delete it.
        delete indicator;
        return;
    }
    s_overlay = new LoadingOverlay(indicator, needMask, dismissOnTap, window);
}

void CustomLoading::dismiss()
{
    if (QWidget *overlay = s_overlay) {
        // Cleared at once, so isShow() is false and a new overlay can be shown before the old one
        // is deleted. The deletion is deferred because the call can come from the overlay's own
        // mousePressEvent().
        s_overlay = nullptr;
        overlay->hide();
        overlay->deleteLater();
    }
}

QWidget *CustomLoading::buildLoadingWidget(QWidget *parent)
{
    if (pimlo_customized())
        return new CustomGifLoadingIndicator(std::nullopt, parent);
    return new CustomLoadingIndicator(QStringLiteral("加载中..."), parent);
}
