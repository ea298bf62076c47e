/*
 * Paints one row of the file list: icon or thumbnail, elided title, a line with time and size, the
 * sliding check mark of select mode, and a hint bubble beside certain folders. The geometry lives
 * in small functions of the row rectangle, each building on the one before it, so a change to the
 * icon moves the title and the bubble too. Row data comes from the view model's current node at
 * paint time; the model index supplies only the row number. Painter state is saved first and
 * restored last, because the steps between change clip, pen and font.
 */
#include "list_kit/list_rows.h"

#include <find_data/find_highlight.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>

#include <widget/package_asset_image.h>
#include <thumbnail/file_thumbnail_view_model.h>
#include <widget/page/common_mask_widget.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr quint32 kTitleColor = 0xFF222222;
constexpr quint32 kTimeColor = 0xFFAFB3BF;
constexpr quint32 kSizeColor = 0xFF8B909F;
// #109DFF at 8 %.
constexpr quint32 kSelectedTile = 0x14109DFF;

QFont titleFont()
{
    return WidgetStyle::makeFont(16_sp);
}

QFont subtitleFont()
{
    return WidgetStyle::makeFont(12_sp);
}

}  // namespace

// The view model may be null: the thumbnails then get a null login, and the methods that read
// m_vmodel test it first.
FileItemDelegate::FileItemDelegate(FileListVModel *vmodel, AnimValue anim, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_vmodel(vmodel)
    , m_anim(std::move(anim))
    , m_thumbnails(new RowThumbnails(vmodel ? vmodel->login() : nullptr, this))
{
    // Rows about to scroll in are asked for before they are painted.
    m_thumbnails->setItemSource(
        [vmodel = m_vmodel, thumbnails = m_thumbnails](int row) -> std::shared_ptr<FileThumbnailViewModel> {
            const std::optional<NasFile> file = vmodel ? vmodel->getItem(row) : std::nullopt;
            // isFile is optional, so comparing it with true turns away folders and entries where
            // it is unset alike.
            if (!file || file->isFile != true)
                return nullptr;
            return FileThumbnailViewModel::fromNasFile(*file, thumbnails->login());
        });
}

QSize FileItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

QRect FileItemDelegate::iconRect(const QRect &row)
{
    return {row.left() + 15_w, row.center().y() - 32_w / 2, 32_w, 32_w};
}

// The title is at most 280_w wide and ends 10_w before the row's edge, or before the check slot in
// select mode. Title and subtitle are centred as one block with 3 pixels between them: heights of
// 22 and 17 make a block of 42, so the title starts 21 above the centre. Only the title's part is
// returned; paint derives the subtitle from it.
QRect FileItemDelegate::titleRect(const QRect &row) const
{
    // QRect::right() is left + width - 1, hence the + 1 wherever a true outer edge is needed.
    const int left = iconRect(row).right() + 1 + 11_w;
    const int trailing = m_vmodel && m_vmodel->selectMode() ? fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL : 0;
    const int width = std::min(280_w, row.right() + 1 - trailing - 10_w - left);
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int block = titleHeight + 3 + QFontMetrics(subtitleFont()).height();
    return {left, row.center().y() - block / 2, std::max(0, width), titleHeight};
}

// The animation value slides the mark sideways: at 0 it rests in the slot, centred in what the
// 15_w margin leaves, and at 1 it stands a full slot further right, outside the clip that paint
// sets. An absent m_anim counts as 1. With a slot of 60 and the units at 1:1, inner is 45, the
// mark starts 13 into the slot, and a value of 0.5 moves it 30 to the right.
QRect FileItemDelegate::checkRect(const QRect &row) const
{
    const int slot = fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL;
    const int inner = slot - 15_w;
    const double v = m_anim ? m_anim() : 1.0;
    const int left = row.right() + 1 - slot + (inner - 18_w) / 2 + int(v * slot + 0.5);
    return {left, row.center().y() - 18_w / 2, 18_w, 18_w};
}

// A share space folder is ruled out before the smart root test, the same precedence folderIconOf
// gives it, so a folder matching both gets neither the bubble nor the album icon.
bool FileItemDelegate::isMaskRow(int index) const
{
    if (!m_vmodel || !m_vmodel->showSmartGuide())
        return false;
    const std::optional<NasFile> file = m_vmodel->getItem(index);
    return file && !m_vmodel->isFileMatchShareSpaceDIR(*file) && m_vmodel->isSmartRootDIR(*file);
}

// An empty rectangle means the row has no bubble. Otherwise the bubble follows the drawn end of
// the name: a short name pulls it left, and a long one counts only up to the title's width, since
// paint elides it there.
QRect FileItemDelegate::maskRect(const QRect &row, int index) const
{
    if (!isMaskRow(index))
        return {};
    const std::optional<NasFile> file = m_vmodel->getItem(index);
    const QRect title = titleRect(row);
    const int nameWidth =
        std::min(title.width(), QFontMetrics(titleFont()).horizontalAdvance(file->name.value_or(QString())));
    // 5w right of the name's end, centred on its middle; the arrow is part of the bubble.
    const QPoint anchor(title.left() + nameWidth, title.center().y());
    const int textWidth = QFontMetrics(WidgetStyle::makeFont(13_sp)).horizontalAdvance(CommonMaskWidget::kText);
    // From left to right: arrow, padding, text, gap, close icon, padding. With the units at 1:1
    // and a text of 100 this is 6 + 10 + 100 + 4 + 16 + 8 = 144, cut down below if the row ends
    // sooner.
    const int width = 6_w + 10_w + textWidth + 4_w + 16_w + 8_w;
    return {anchor.x() + 5_w, anchor.y() - 32_h / 2, std::min(width, row.right() - anchor.x() - 5_w), 32_h};
}

// Measured back from the bubble's right end with the same 8_w and 16_w that maskRect adds to its
// width, so the two must be changed together.
QRect FileItemDelegate::maskCloseRect(const QRect &row, int index) const
{
    const QRect mask = maskRect(row, index);
    if (mask.isEmpty())
        return {};
    return {mask.right() + 1 - 8_w - 16_w, mask.center().y() - 16_w / 2, 16_w, 16_w};
}

// An empty result marks an ordinary folder, for which iconAssetOf takes the general folder image.
QString FileItemDelegate::folderIconOf(const FileBaseVModel *vmodel, const NasFile &file)
{
    if (vmodel && vmodel->isFileMatchShareSpaceDIR(file))
        return QStringLiteral("assets/images/types/ic_folder_share_space.png");
    if (vmodel && vmodel->isSmartRootDIR(file))
        return QStringLiteral("assets/images/types/ic_folder_smart_album.png");
    return {};
}

// An entry with isFile unset is treated as a folder. A file without a type falls back to the type
// looked up for an empty string.
QString FileItemDelegate::iconAssetOf(const NasFile &file, const QString &folderIcon)
{
    if (!file.isFile.value_or(false))
        return folderIcon.isEmpty() ? FileTypes::getAssetImage(FileTypes::folder()) : folderIcon;
    return FileTypes::getAssetImage(file.fileType().value_or(FileTypes::getFileType(QString())));
}

// Draws the name span by span, moving x on by each span's width, so the colour can change within
// one line. If the whole name does not fit, space for an ellipsis is set aside from the start, and
// the first span that exceeds the room is cut and ends the loop. In a box of 100 with an ellipsis
// of 10, spans of 50 and 60 leave 40 of room for the second, which is cut to 50 with its ellipsis.
void FileItemDelegate::paintHighlightedName(QPainter *painter, const QRect &box, const QString &name,
                                            const QString &key, const QFont &font)
{
    constexpr quint32 kHighlightColor = 0xFF109DFF;
    const QFontMetrics metrics(font);
    painter->setFont(font);
    const QList<HighlightSpan> spans = buildShaderText(name, findPosMatchKey(name, key));
    const bool fits = metrics.horizontalAdvance(name) <= box.width();
    const int ellipsis = fits ? 0 : metrics.horizontalAdvance(QStringLiteral("…"));
    int x = box.left();
    for (const HighlightSpan &span : spans) {
        painter->setPen(WidgetStyle::argb(span.highlighted ? kHighlightColor : kTitleColor));
        const int room = box.right() + 1 - ellipsis - x;
        const int width = metrics.horizontalAdvance(span.text);
        if (fits || width <= room) {
            painter->drawText(QRect(x, box.top(), width + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              span.text);
            x += width;
            continue;
        }
        // The width hands back the space set aside, because the cut text carries its own ellipsis;
        // the endsWith test keeps that mark from being doubled or lost.
        const QString cut = metrics.elidedText(span.text + QStringLiteral("…"), Qt::ElideRight, room + ellipsis);
        painter->drawText(QRect(x, box.top(), room + ellipsis, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          cut.endsWith(QStringLiteral("…")) ? cut : cut + QStringLiteral("…"));
        break;
    }
}

// Tries the thumbnail, then the packaged image, then a plain rounded tile, and stops at the first
// that works. The tile, grey for files and amber for folders, keeps the row from having a blank
// icon when the image cannot be loaded.
void FileItemDelegate::paintIcon(QPainter *painter, const QRect &icon, const NasFile &file, const QString &asset,
                                 RowThumbnails *thumbnails, int row)
{
    if (thumbnails && thumbnails->paint(painter, icon, file, row))
        return;
    const qreal dpr = painter->device()->devicePixelRatioF();
    const QPixmap pixmap = PackageAssetImage(asset).pixmap(icon.size(), Qt::KeepAspectRatio, dpr);
    if (!pixmap.isNull()) {
        painter->drawPixmap(icon, pixmap);
        return;
    }
    QPainterPath tile;
    tile.addRoundedRect(QRectF(icon).adjusted(3, 1, -3, -1), 3, 3);
    painter->fillPath(tile, file.isFile.value_or(false) ? QColor(0xC3, 0xC7, 0xD0) : QColor(0xFF, 0xC2, 0x3D));
}

QString FileItemDelegate::checkAsset(bool selected)
{
    return QStringLiteral("assets/images/file/") +
           (selected ? QStringLiteral("ic_file_select") : QStringLiteral("ic_file_unselect")) + QStringLiteral(".png");
}

void FileItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_vmodel)
        return;
    const FileHierarchyNode *node = m_vmodel->currentNode();
    // The bound that counts is the node's own list, which is indexed next, not the row count the
    // index was made from.
    if (!node || index.row() >= node->items.size())
        return;
    const SelectItem<NasFile> &entry = node->items.at(index.row());
    const NasFile &file = entry.item;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const std::optional<QColor> color = m_rowColor ? m_rowColor(index.row()) : std::nullopt;
    painter->fillRect(row, color.value_or(Qt::white));
    // The tint is translucent, so it goes over the row colour instead of replacing it.
    if (entry.selected)
        painter->fillRect(row, WidgetStyle::argb(kSelectedTile));

    const qreal dpr = painter->device()->devicePixelRatioF();
    paintIcon(painter, iconRect(row), file, iconAssetOf(file, folderIconOf(m_vmodel, file)), m_thumbnails, index.row());

    const QRect title = titleRect(row);
    painter->setFont(titleFont());
    painter->setPen(WidgetStyle::argb(kTitleColor));
    const QString name =
        QFontMetrics(titleFont()).elidedText(file.name.value_or(QString()), Qt::ElideRight, title.width());
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, name);

    const QFont small = subtitleFont();
    const QFontMetrics smallMetrics(small);
    QRect subtitle(title.left(), title.bottom() + 1 + 3, title.width(), smallMetrics.height());
    painter->setFont(small);
    const std::optional<QString> size = file.formatSize();
    const int sizeWidth = size ? smallMetrics.horizontalAdvance(*size) : 0;
    // The size keeps its full width and the time is elided into the rest: a line of 200 with a gap
    // of 10 and a size of 50 leaves 140. The size is then placed after the time as drawn, not
    // after the room it was allowed.
    const int timeRoom = size ? std::max(0, subtitle.width() - 10_w - sizeWidth) : subtitle.width();
    const QString time = smallMetrics.elidedText(file.formatTime(), Qt::ElideRight, timeRoom);
    painter->setPen(WidgetStyle::argb(kTimeColor));
    painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter, time);
    if (size) {
        painter->setPen(WidgetStyle::argb(kSizeColor));
        subtitle.setLeft(subtitle.left() + smallMetrics.horizontalAdvance(time) + 10_w);
        painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter, *size);
    }

    if (m_vmodel->selectMode()) {
        const int slot = fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL;
        // The clip hides the mark while it slides past the slot. It is dropped again before the
        // bubble is drawn, which lies mostly outside the slot.
        painter->setClipRect(QRect(row.right() + 1 - slot, row.top(), slot, row.height()));
        const QRect check = checkRect(row);
        painter->drawPixmap(
            check, PackageAssetImage(checkAsset(entry.selected)).pixmap(check.size(), Qt::KeepAspectRatio, dpr));
        painter->setClipping(false);
    }

    const QRect mask = maskRect(row, index.row());
    if (!mask.isEmpty()) {
        const QRect arrow(mask.left(), mask.center().y() - 10_w / 2, 6_w, 10_w);
        // One pixel of overlap with the arrow keeps the row colour from showing between the two.
        const QRect bubble = mask.adjusted(6_w - 1, 0, 0, 0);
        QPainterPath path;
        path.addRoundedRect(bubble, 6_r, 6_r);
        painter->fillPath(path, QColor(0x48, 0x48, 0x48));
        painter->drawPixmap(arrow, PackageAssetImage(QStringLiteral("assets/images/file/ic_arrow_black_left.png"))
                                       .pixmap(arrow.size(), Qt::IgnoreAspectRatio, dpr));
        const QRect close = maskCloseRect(row, index.row());
        const QFont hintFont = WidgetStyle::makeFont(13_sp);
        painter->setFont(hintFont);
        painter->setPen(Qt::white);
        const QRect text(bubble.left() + 10_w, bubble.top(), close.left() - 4_w - bubble.left() - 10_w,
                         bubble.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(hintFont).elidedText(CommonMaskWidget::kText, Qt::ElideRight, text.width()));
        painter->drawPixmap(close, PackageAssetImage(QStringLiteral("assets/images/file/ic_close_rectangle.png"))
                                       .pixmap(close.size(), Qt::KeepAspectRatio, dpr));
    }
    painter->restore();
}
