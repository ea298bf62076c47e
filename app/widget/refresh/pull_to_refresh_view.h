#pragma once

#include "widget/internal/refresh/refresh_indicator.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QVBoxLayout;
class CommonLoadingHeader;
class CustomClassicFooter;

/**
 * The pull-to-refresh list: a header above and a footer below scroll areas, both pulled out with
 * a mouse drag, the wheel or touch at the ends of the content. A pull released beyond the trigger
 * distance starts the refresh or the load callback; the indicator then runs until its owner
 * finishes it (finishRefresh, finishLoad), never by itself. A drag in the middle scrolls the
 * content as a touch would.
 */
class PullToRefreshView : public QWidget
{
    Q_OBJECT
public:
    PullToRefreshView(CommonLoadingHeader *header, CustomClassicFooter *footer, QWidget *parent = nullptr);
    ~PullToRefreshView() override;

    // The area between header and footer; the scroll areas inside it take the pulls.
    QVBoxLayout *body() const { return m_body; }
    void watch(QAbstractScrollArea *area);

    // An empty callback switches that pull off.
    void setOnRefresh(std::function<void()> onRefresh) { m_onRefresh = std::move(onRefresh); }
    void setOnLoad(std::function<void()> onLoad) { m_onLoad = std::move(onLoad); }

    void finishRefresh(bool success);
    // The footer back to idle, accepting loads again.
    void resetLoadState();
    void finishLoad(bool success, bool noMore);
    // Whether more can be loaded, from a load the list did not run itself (a page reloading its
    // model, a folder entered); a running or just finished load of the footer keeps its own.
    void followNoMore(bool noMore);

    CommonLoadingHeader *header() const { return m_header; }
    CustomClassicFooter *footer() const { return m_footer; }
    bool refreshing() const { return m_headerState.mode == IndicatorMode::processing; }
    bool loading() const { return m_footerState.mode == IndicatorMode::processing; }

    // Wheel pulls count as released after this pause without wheel events.
    static constexpr int kWheelReleaseMs = 250;

signals:
    // A press on the content turned into a drag (a scroll or a pull): it is no tap and no long
    // press. The drag's moves are this view's, so whoever watches presses learns it here.
    void dragStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *areaOf(QObject *viewport) const;
    // Adds a pull distance (positive pulls out) at the top or bottom; false when nothing moved.
    void pullHeader(double delta);
    void pullFooter(double delta);
    void release();
    void applyHeader();
    void applyFooter();
    void collapseHeader();
    void collapseFooter();

    CommonLoadingHeader *m_header;
    CustomClassicFooter *m_footer;
    QVBoxLayout *m_body = nullptr;
    QList<QPointer<QAbstractScrollArea>> m_areas;
    std::function<void()> m_onRefresh;
    std::function<void()> m_onLoad;
    IndicatorState m_headerState;
    IndicatorState m_footerState;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPoint m_lastPos;
    QTimer m_wheelRelease;
    QTimer m_headerCollapse;
    QTimer m_footerHold;
};
