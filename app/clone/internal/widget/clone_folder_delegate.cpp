/*
 * Paints folder rows of a fixed height, with an icon on the left and two lines of elided text
 * beside it, taking the texts from the model's display and subtitle roles.
 */
#include "clone/internal/widget/clone_folder_delegate.h"

#include <clone_data/view_model/clone_folder_rows.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
// Unscaled design units, multiplied by 1_w when painting.
constexpr int kFolderIcon = 32;
constexpr int kFolderPad = 15;
constexpr int kFolderGap = 16;
constexpr int kTitleMax = 260;
}  // namespace

QSize CloneFolderDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), 70_h);
}

void CloneFolderDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace WidgetStyle;
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, Qt::white);
    const int icon = kFolderIcon * 1_w;
    const QRect iconBox(r.left() + kFolderPad * 1_w, r.top() + (r.height() - icon) / 2, icon, icon);
    const QPixmap folder = PackageAssetImage(QStringLiteral("assets/images/types/ic_folder.png"))
                               .pixmap(iconBox.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF());
    if (!folder.isNull())
        painter->drawPixmap(iconBox, folder);

    const int left = iconBox.right() + 1 + kFolderGap * 1_w;
    // The title gets the free width, capped at kTitleMax and never negative. With 1_w equal to 1,
    // a row 375 wide has 296 free after the icon, so the title gets 260; a row 300 wide leaves
    // 221, and the title gets that.
    const int width = std::max(0, std::min(kTitleMax * 1_w, r.right() - kFolderPad * 1_w - left));
    const QFont title = makeFont(18_sp);
    const QFont subtitle = makeFont(12_sp);
    const int titleH = QFontMetrics(title).height();
    const int subtitleH = QFontMetrics(subtitle).height();
    // The 2 is the gap between the lines, counted here so that the block stays centred and added
    // again below. Line heights of 25 and 17 in a row of 70 start the title at 13.
    int y = r.top() + (r.height() - titleH - subtitleH - 2) / 2;
    painter->setFont(title);
    painter->setPen(argb(Palette::kText));
    painter->drawText(QRect(left, y, width, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    y += titleH + 2;
    // The subtitle has no cap and may run up to the right padding, 296 in the wider example above.
    const int subWidth = std::max(0, r.right() - kFolderPad * 1_w - left);
    painter->setFont(subtitle);
    painter->setPen(argb(0xFFAFB3BF));
    painter->drawText(QRect(left, y, subWidth, subtitleH), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(subtitle).elidedText(index.data(CloneFolderRows::kSubtitleRole).toString(),
                                                        Qt::ElideRight, subWidth));
    painter->restore();
}
