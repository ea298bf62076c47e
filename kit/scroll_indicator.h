#pragma once

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

namespace kit {

/**
 * A phone's scroll indicator: a thin rounded bar over the right edge of a scroll area's content,
 * shown while the content scrolls and faded out shortly after it stops. It stands in for the
 * desktop scroll bar, which takes its width from the rows and carries arrow buttons; it takes no
 * input, so taps and drags reach the content below it. Nothing shows while the content fits.
 *
 * attach() switches the area's vertical scroll bar off (it keeps driving the scrolling) and lays
 * the indicator over the viewport; the indicator is the area's child and dies with it.
 * Object name: "scrollIndicator".
 */
class ScrollIndicator : public QWidget
{
    Q_OBJECT
public:
    static ScrollIndicator *attach(QAbstractScrollArea *area);

    // Logical pixels: the bar's thickness, its gap to the edges and its shortest length.
    static constexpr int kThickness = 3;
    static constexpr int kInset = 2;
    static constexpr int kMinLength = 36;
    static constexpr int kFadeMs = 250;
    // How long the bar stays after the last scroll step.
    static constexpr int kLingerMs = 600;

    // Whether any of the bar is drawn now.
    bool isShowing() const { return m_opacity > 0; }
    // The bar in this widget's coordinates; empty while the content fits.
    QRect thumbRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit ScrollIndicator(QAbstractScrollArea *area);
    void place();
    void flash();
    void fadeTo(double opacity);

    QPointer<QAbstractScrollArea> m_area;
    // Compared by address only: the filter also sees events while the area is being destroyed.
    const QObject *m_watchedArea = nullptr;
    const QObject *m_watchedViewport = nullptr;
    QScrollBar *m_bar;
    QTimer m_linger;
    QVariantAnimation m_fade;
    double m_opacity = 0;
};

}  // namespace kit
