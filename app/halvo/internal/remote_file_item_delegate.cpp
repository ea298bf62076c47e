/*
 * Draws a browser row straight from the controller, using the model index only for its row number.
 * Layers go on in order: white ground, tint, icon, text, then the check mark in select mode. The
 * check's position comes from the animation function, so the owner has to repaint the rows while
 * that value changes.
 */
#include "halvo/internal/remote_file_item_delegate.h"

#include <halvo_data/controller/remote_file_controller.h>
#include <list_kit/list_rows.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
constexpr quint32 kLimitTile = 0x339E9E9E;
constexpr quint32 kSelectedReviewTile = 0x14109DFF;
constexpr quint32 kCreatedColor = 0xFFAFB3BF;
constexpr quint32 kSizeColor = 0xFF8B909F;
}  // namespace

RemoteFileItemDelegate::RemoteFileItemDelegate(RemoteFileController *controller, AnimValue anim, QObject *parent)
    : QStyledItemDelegate(parent), m_controller(controller), m_anim(std::move(anim))
{
}

QSize RemoteFileItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

void RemoteFileItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    using namespace WidgetStyle;
    const RemoteFileSystem::Ptr entry = m_controller ? m_controller->itemAt(index.row()) : nullptr;
    if (!entry)
        return;
    const bool selected = m_controller->itemSelected(index.row());
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(row, Qt::white);
    // Selected is tested first: at the limit the chosen rows keep their blue tint and only the
    // others turn grey.
    if (selected)
        painter->fillRect(row, argb(kSelectedReviewTile));
    else if (m_controller->isSelectLimit())
        painter->fillRect(row, argb(kLimitTile));

    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect icon(row.left() + 15_w, row.center().y() - 16_w, 32_w, 32_w);
    // An entry without a type is drawn as the type of an empty name; if that type's picture cannot
    // be loaded, the unknown icon takes its place.
    const FileType type = entry->fileType().value_or(FileTypes::getFileType(QString()));
    QPixmap pm = PackageAssetImage(FileTypes::getAssetImage(type)).pixmap(icon.size(), Qt::KeepAspectRatio, ratio);
    if (pm.isNull())
        pm = PackageAssetImage(QStringLiteral("assets/images/types/ic_unknown.png"))
                 .pixmap(icon.size(), Qt::KeepAspectRatio, ratio);
    if (!pm.isNull())
        painter->drawPixmap(icon, pm);

    // The full column is reserved as soon as select mode is on, so the name is cut once and does
    // not change its length while the check slides in.
    const int slot = m_controller->selectMode() ? fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL : 0;
    const int left = icon.right() + 1 + 16_w;
    // On an unscaled row 375 wide, left is 15 + 32 + 16 = 63. Outside select mode 375 - 15 - 63 =
    // 297 remain, capped to 260; the max keeps a very narrow row from giving a negative width.
    const int width = std::min<int>(260_w, std::max(0, row.right() + 1 - slot - 15_w - left));
    const QFont nameFont = makeFont(16_sp);
    const QFont smallFont = makeFont(12_sp);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics smallMetrics(smallFont);
    const QString created = entry->simpleCreated().value_or(QString());
    // The creation date decides on the second line, and the size is part of it, so an entry
    // without a date shows its name alone, centred in the row.
    const bool subtitle = entry->createDate && !entry->createDate->isEmpty();
    const int nameH = nameMetrics.height();
    const int block = subtitle ? nameH + 4_h + smallMetrics.height() : nameH;
    const int top = row.top() + (row.height() - block) / 2;
    painter->setFont(nameFont);
    painter->setPen(argb(Palette::kText));
    painter->drawText(QRect(left, top, width, nameH), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(entry->displayName().value_or(QString()), Qt::ElideRight, width));
    if (subtitle) {
        const QRect line(left, top + nameH + 4_h, width, smallMetrics.height());
        painter->setFont(smallFont);
        painter->setPen(argb(kCreatedColor));
        const QString shown = smallMetrics.elidedText(created, Qt::ElideRight, width);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, shown);
        const QString size = entry->formatSize().value_or(QString());
        if (!size.isEmpty()) {
            // The size starts 5 after the date as drawn, measured on the cut text; its width stops
            // at 0 if the date has used up the line.
            const int x = line.left() + smallMetrics.horizontalAdvance(shown) + 5_w;
            painter->setPen(argb(kSizeColor));
            painter->drawText(QRect(x, line.top(), std::max(0, line.right() + 1 - x), line.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, size);
        }
    }

    if (slot > 0) {
        const double v = m_anim ? m_anim() : 0.0;
        const int inner = slot - 15_w;
        // The last term shifts the check to the right by v slots. With a slot of 50, v = 1.0 moves
        // it 50, fully out of the column, v = 0.5 moves it 25, and at 0.0 it rests in its place.
        const QRect check(row.right() + 1 - slot + (inner - 18_w) / 2 + int(v * slot + 0.5),
                          row.center().y() - 18_w / 2, 18_w, 18_w);
        // Clipping to the column cuts off the part of the check that is still beyond the row's
        // edge.
        painter->setClipRect(QRect(row.right() + 1 - slot, row.top(), slot, row.height()));
        painter->drawPixmap(
            check,
            PackageAssetImage(FileItemDelegate::checkAsset(selected)).pixmap(check.size(), Qt::KeepAspectRatio, ratio));
        painter->setClipping(false);
    }
    painter->restore();
}
