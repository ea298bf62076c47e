#pragma once

#include <home_data/entity/app_feature_item.h>

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

/**
 * The "我的应用" card's content: the title and the grid of feature tiles in display order, four
 * to a row. Tiles are built by buildAppItem, which the new-feature guide uses for its copies too.
 * Object names "appFeatureGrid", "appItem<index of the item>".
 */
class AppFeatureGrid : public QWidget
{
    Q_OBJECT
public:
    using OnClick = std::function<void(AppFeatureItem item)>;

    AppFeatureGrid(QList<AppFeatureItem> appItems, OnClick onClick, QWidget *parent = nullptr);

    // One tile: the icon over the title, 60 (w) wide; a tap calls onClick with the item.
    static QWidget *buildAppItem(AppFeatureItem item, OnClick onClick, QWidget *parent = nullptr);

    // The height the content needs at that width.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QWidget *tile(AppFeatureItem item) const;
    const QList<AppFeatureItem> &displayOrder() const { return m_order; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    QSize cellSize(int width) const;

    QList<AppFeatureItem> m_order;
    QWidget *m_title = nullptr;
    QList<QPair<AppFeatureItem, QWidget *>> m_tiles;
};
