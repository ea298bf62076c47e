#pragma once

#include "home/internal/widget/notice_cycle_timer.h"
#include <home_data/controller/up_and_down_state.h>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;
class TransportProgressController;

/**
 * The home page's transfer card: one line per running kind (title, progress bar, "done/total").
 * With two or three lines it waits 2 s, slides the next line up into the card over 500 ms, and so
 * on round; one line never moves. It reads the controller's lines at every paint and tap, and
 * starts again at the first line whenever the controller reports that the number of lines changed.
 * A tap reports the line shown. Object name "autoCycleTransfer".
 */
class AutoCycleTransferWidget : public QWidget
{
    Q_OBJECT
    // The lines as drawn, "当前上传 0/1" each, for the demo's log.
    Q_PROPERTY(QStringList lineTexts READ lineTexts)
public:
    static constexpr std::chrono::milliseconds kWait{2000};
    static constexpr int kSlideMs = 500;

    using ItemClick = std::function<void(int index, const UpAndDownState &state)>;

    AutoCycleTransferWidget(TransportProgressController *controller, ItemClick onItemClick,
                            std::unique_ptr<NoticeCycleTimer> timer = {}, QWidget *parent = nullptr);
    ~AutoCycleTransferWidget() override;

    int index() const { return m_index; }
    bool isAnimating() const { return m_animating; }
    bool isWaiting() const { return m_timer->isActive(); }
    QStringList lineTexts() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const QList<UpAndDownState> &lines() const;
    void restart();
    void setUpTimerIfNeed();
    void startSlide();
    void finishSlide();
    QRect cardRect() const;
    QRect lineRect() const;
    void paintLine(QPainter &p, const UpAndDownState &state, QPointF offset, double opacity);

    QPointer<TransportProgressController> m_controller;
    ItemClick m_onItemClick;
    std::unique_ptr<NoticeCycleTimer> m_timer;
    QVariantAnimation *m_animation = nullptr;
    int m_index = 0;
    bool m_animating = false;
};
