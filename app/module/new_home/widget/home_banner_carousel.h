#pragma once

#include "module/new_home/entity/system_banner_entity.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

/**
 * The home page's banner pictures: at most the first three, one page at a time, turning every
 * 5 s with a 400 ms slide and starting over after the last; dots at the bottom right mark the page.
 * A picture that cannot be loaded shows the example banner. A tap reports the banner shown.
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
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap pictureOf(int index) const;

    std::function<void(const SystemBannerEntity &)> m_onTap;
    QList<SystemBannerEntity> m_banners;
    QTimer m_timer;
    QVariantAnimation *m_slide = nullptr;
    int m_page = 0;
};
