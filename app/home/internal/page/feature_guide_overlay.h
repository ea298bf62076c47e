#pragma once

#include <home_data/controller/feature_guide_layout.h>
#include <home_data/entity/app_feature_item.h>

#include <QWidget>

#include <functional>

class QPushButton;

/**
 * The new-feature guide over the whole home page: the page dimmed, a white card under the tiles
 * it points at, live copies of those tiles, an arrow and the blue box with "知道了". Every other
 * tap is swallowed. Geometry comes in the page's coordinates. Object names "featureGuideOverlay",
 * "featureGuideTile<index of the item>", "featureGuideText", "featureGuideConfirm".
 */
class FeatureGuideOverlay : public QWidget
{
    Q_OBJECT
public:
    using TileBuilder = std::function<QWidget *(AppFeatureItem item, QWidget *parent)>;

    FeatureGuideOverlay(FeatureGuideLayout layout, const TileBuilder &buildTile, std::function<void()> acknowledge,
                        QWidget *parent = nullptr);

    const FeatureGuideLayout &layout() const { return m_layout; }
    QRect textBoxRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    FeatureGuideLayout m_layout;
    QPushButton *m_confirm = nullptr;
    QRect m_textBox;
};
