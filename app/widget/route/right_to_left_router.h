#pragma once

#include <QPointer>
#include <QWidget>

namespace kit {
class Navigator;
}
class QVariantAnimation;

/**
 * A page route whose page slides in from the right edge over 350 ms; taps follow the moving page.
 */
class RightToLeftRouter
{
public:
    static constexpr int kDurationMs = 350;

    explicit RightToLeftRouter(QWidget *page);

    // Pushes the page on the navigator under the name and starts the slide; answers the route id.
    int push(kit::Navigator *navigator, const QString &name, const QVariant &arguments = {});
    QWidget *page() const { return m_page; }

    // The easing of the slide.
    static QEasingCurve curve();

private:
    QPointer<QWidget> m_page;
};
