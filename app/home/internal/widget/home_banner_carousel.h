#pragma once

#include <home_data/entity/system_banner_entity.h>

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

/**
 * The home page's banner pictures: at most the first three, one page at a time, turning every
 * 5 s with a 400 ms slide and starting over after the last; dots at the bottom right mark the page.
 * A horizontal drag moves the pages with the finger and, past a quarter of the width, turns to the
 * neighbour on that side (looping); a shorter drag springs back. A picture that cannot be loaded
 * shows the example banner. A tap (not a drag) reports the banner shown.
 * Object name "homeBanners".
 */
class HomeBannerCarousel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxPages = 3;
    static constexpr int kIntervalMs = 5000;
    static constexpr int kTransitionMs = 400;

    HomeBannerCarousel(std::function<void(const SystemBannerEntity &)> onTap, QWidget *parent = nullptr);

    void setBanners(const QList<SystemBannerEntity> &banners);
    int pageCount() const { return int(m_banners.size()); }
    int page() const { return m_page; }
    // Turns to the next page now (what the timer does).
    void next();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap pictureOf(int index) const;
    // Slides from the current offset to `target` (-1 the next page, 1 the previous, 0 back).
    void slideTo(double target);

    std::function<void(const SystemBannerEntity &)> m_onTap;
    QList<SystemBannerEntity> m_banners;
    QTimer m_timer;
    QVariantAnimation *m_slide = nullptr;
    int m_page = 0;
    // Where the current page sits, in page widths: below 0 the next page shows at the right.
    double m_offset = 0.0;
    double m_target = 0.0;
    std::optional<double> m_pressX;
    bool m_dragged = false;
};
