#pragma once

#include "home/internal/widget/notice_cycle_timer.h"
#include <home_data/entity/system_notice_entity.h>

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

/**
 * The home page's notice card: one notice title at a time; every 3 s the next title slides up
 * into the card over 500 ms, and after the last comes the first again. One notice never moves.
 * The cycle runs only while the card is visible: hiding it cancels the wait and any slide, showing
 * it waits 3 s again. A tap on the card reports the notice shown (the outgoing one during a slide);
 * a tap on the arrow asks for the notice list instead. Object name "autoCycleNotice".
 */
class AutoCycleNoticeWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWait{3000};
    static constexpr int kSlideMs = 500;

    using ItemClick = std::function<void(int index, const SystemNoticeEntity &notice)>;

    AutoCycleNoticeWidget(QList<SystemNoticeEntity> notices, ItemClick onItemClick,
                          std::function<void()> onMoreClick = {}, std::unique_ptr<NoticeCycleTimer> timer = {},
                          QWidget *parent = nullptr);
    ~AutoCycleNoticeWidget() override;

    // A new list restarts at the first notice when it differs from the shown one, else changes
    // nothing.
    void setNotices(QList<SystemNoticeEntity> notices);
    const QList<SystemNoticeEntity> &notices() const { return m_notices; }
    int index() const { return m_index; }
    bool isAnimating() const { return m_animating; }
    bool isWaiting() const { return m_timer->isActive(); }
    // The title as drawn: one line, cut with "…" to the title box.
    QString shownTitle(int index) const;
    // The arrow's tap area, in widget coordinates.
    QRect arrowRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setUpTimerIfNeed();
    void startSlide();
    void finishSlide();
    void stopCycle();
    QRect cardRect() const;
    QRect lineRect() const;
    void paintLine(QPainter &p, const SystemNoticeEntity &notice, QPointF offset, double opacity);

    QList<SystemNoticeEntity> m_notices;
    ItemClick m_onItemClick;
    std::function<void()> m_onMoreClick;
    std::unique_ptr<NoticeCycleTimer> m_timer;
    QVariantAnimation *m_controller = nullptr;
    int m_index = 0;
    bool m_animating = false;
};
