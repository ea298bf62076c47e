/*
 * Places the feature tiles under a title by computing their rectangles instead of using a layout.
 * The constructor sorts the items and builds the tiles once; after that each resize only moves
 * them, by their index in the list. The height reported for a width and the actual placement both
 * rest on cellSize, so a change to gaps or proportions has to be made in both.
 */
#include "home/internal/page/app_feature_grid.h"

#include "home/internal/widget/priority_proxy_widget.h"

#include <widget/button/tap_area.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
constexpr int kColumns = 4;
// Cell width divided by height: a cell 70 wide is 80 high.
constexpr double kAspect = 0.875;
}  // namespace

QWidget *AppFeatureGrid::buildAppItem(AppFeatureItem item, OnClick onClick, QWidget *parent)
{
    auto *box = new TapArea;
    // The part that takes the tap, named for the demo's steps ("tap appTile4").
    box->setObjectName(QStringLiteral("appTile%1").arg(int(item)));
    box->setFixedWidth(60_w);
    box->setCursor(Qt::PointingHandCursor);
    // The item and callback are captured by value, because the tile lives on after this call
    // returns.
    box->onTap = [item, onClick] {
        if (onClick)
            onClick(item);
    };
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch and the one after the title share the spare height, which keeps icon and title
    // centred as a pair.
    column->addStretch(1);
    auto *icon = new QLabel(box);
    icon->setFixedSize(50_w, 50_w);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(PackageAssetImage(AppFeatureItems::icon(item)).pixmap(QSize(50_w, 50_w)));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(box);
    title->setFont(makeFont(14_sp));
    title->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF222222)));
    title->setAlignment(Qt::AlignCenter);
    // Shortened once, against the fixed tile width, so a later resize of the grid needs no new
    // text.
    title->setText(QFontMetrics(title->font()).elidedText(AppFeatureItems::title(item), Qt::ElideRight, 60_w));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto *proxy = new PriorityProxyWidget(AppFeatureItems::priority(item), box, parent);
    proxy->setObjectName(QStringLiteral("appItem%1").arg(int(item)));
    proxy->layout()->setAlignment(box, Qt::AlignHCenter);
    return proxy;
}

AppFeatureGrid::AppFeatureGrid(QList<AppFeatureItem> appItems, OnClick onClick, QWidget *parent)
    : QWidget(parent), m_order(AppFeatureItems::sortAppItems(appItems))
{
    setObjectName(QStringLiteral("appFeatureGrid"));
    auto *title = new QLabel(QStringLiteral("我的应用"), this);
    title->setObjectName(QStringLiteral("appFeatureTitle"));
    title->setFont(makeFont(17_sp, 500));
    title->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF222222)));
    m_title = title;
    // The position in this list is the tile's place in the grid, so it keeps the sorted order.
    for (AppFeatureItem item : m_order) m_tiles.append({item, buildAppItem(item, onClick, this)});
}

QWidget *AppFeatureGrid::tile(AppFeatureItem item) const
{
    // Gives the outer proxy, not the tap box inside it; an item that is not in the grid gives
    // null.
    for (const auto &pair : m_tiles) {
        if (pair.first == item)
            return pair.second;
    }
    return nullptr;
}

QSize AppFeatureGrid::cellSize(int width) const
{
    // The three gaps come off before dividing: with 5_w as 5, a width of 335 gives (335 - 15) / 4
    // = 80, and a height of 91. The floor of 1 keeps the cell positive when the grid is narrower
    // than its gaps.
    const int cell = std::max(1, (width - (kColumns - 1) * 5_w) / kColumns);
    return QSize(cell, int(cell / kAspect));
}

int AppFeatureGrid::heightForWidth(int width) const
{
    const int titleHeight = m_title->sizeHint().height();
    if (m_tiles.isEmpty())
        return titleHeight;
    // Rounds up: 4 tiles give 7 / 4 = 1 row, 5 give 8 / 4 = 2.
    const int rows = int((m_tiles.size() + kColumns - 1) / kColumns);
    const QSize cell = cellSize(width);
    // There is one gap fewer than rows; the last 5_h is room below the grid, as the first row
    // starts right under the title.
    return titleHeight + rows * cell.height() + (rows - 1) * 5_w + 5_h;
}

void AppFeatureGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AppFeatureGrid::relayout()
{
    const int titleHeight = m_title->sizeHint().height();
    m_title->setGeometry(0, 0, width(), titleHeight);
    const QSize cell = cellSize(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Index 5 lands in row 1, column 1.
        const int row = i / kColumns;
        const int column = i % kColumns;
        m_tiles.at(i).second->setGeometry(column * (cell.width() + 5_w), titleHeight + row * (cell.height() + 5_w),
                                          cell.width(), cell.height());
    }
}
