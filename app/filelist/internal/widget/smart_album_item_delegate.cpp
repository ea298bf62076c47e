/*
 * Draws the photo rows directly with QPainter and gives the first row the height of a header
 * widget. View rows are turned into photo numbers with photoOf, and the entry is read from the
 * view model on every paint, so no row data is kept here. Thumbnails come from a RowThumbnails
 * child, which asks for its items by view row through the source set in the constructor.
 */
#include "filelist/internal/widget/smart_album_item_delegate.h"

#include "filelist/internal/widget/smart_album_photo_model.h"

#include <list_kit/list_rows.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/smart_album_vmodel.h>

#include <thumbnail/file_thumbnail_view_model.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QPainter>

SmartAlbumItemDelegate::SmartAlbumItemDelegate(SmartAlbumVModel *vmodel, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_vmodel(vmodel)
    , m_thumbnails(new RowThumbnails(vmodel ? vmodel->login() : nullptr, this))
{
    // Rows arrive here as view rows, the same numbers paint passes to paintIcon, and are converted
    // only for the lookup. The captured QPointer goes null with the view model, and the source
    // then yields no thumbnail.
    m_thumbnails->setItemSource(
        [vmodel = m_vmodel, thumbnails = m_thumbnails](int row) -> std::shared_ptr<FileThumbnailViewModel> {
            const auto entry = vmodel ? vmodel->getItem(SmartAlbumPhotoModel::photoOf(row)) : std::nullopt;
            return entry ? FileThumbnailViewModel::fromNasFile(entry->item, thumbnails->login()) : nullptr;
        });
}

QSize SmartAlbumItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A header that wraps has no fixed height, so it is asked for the height at the current width.
    // Without a header the row collapses to 0.
    if (SmartAlbumPhotoModel::photoOf(index.row()) < 0) {
        const int width = option.rect.width();
        const int height = !m_header                       ? 0
                           : m_header->hasHeightForWidth() ? m_header->heightForWidth(width)
                                                           : m_header->sizeHint().height();
        return {width, height};
    }
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

void SmartAlbumItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const int photo = SmartAlbumPhotoModel::photoOf(index.row());
    const std::optional<SelectItem<NasFile>> entry = m_vmodel ? m_vmodel->getItem(photo) : std::nullopt;
    // Leaves before painter->save(), so save and restore stay paired.
    if (!entry)
        return;
    const NasFile &file = entry->item;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(row, Qt::white);
    if (entry->selected)
        painter->fillRect(row, WidgetStyle::argb(0x14109DFF));
    FileItemDelegate::paintIcon(painter, FileItemDelegate::iconRect(row), file,
                                FileItemDelegate::iconAssetOf(file, QString()), m_thumbnails, index.row());

    const bool selecting = m_vmodel->selectMode();
    const int trailing = selecting ? fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL : 0;
    const int left = FileItemDelegate::iconRect(row).right() + 1 + 11_w;
    // QRect::right() is the last pixel inside, hence the + 1. At a scale of 1 with a row 375 wide
    // and left at 70, 295 remain and the cap gives 280; a trailing slot of 50 leaves 245. The
    // outer max keeps a very narrow row from giving a negative width.
    const int width = std::max(0, std::min(280_w, row.right() + 1 - trailing - 10_w - left));
    const QFont titleFont = WidgetStyle::makeFont(16_sp);
    const QFont small = WidgetStyle::makeFont(12_sp);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics smallMetrics(small);
    // Name, a gap of 3 and the second line are centred as one block; the same 3 appears again
    // where subtitle is placed.
    const int block = titleMetrics.height() + 3 + smallMetrics.height();
    const QRect title(left, row.center().y() - block / 2, width, titleMetrics.height());
    painter->setFont(titleFont);
    painter->setPen(WidgetStyle::argb(0xFF222222));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(file.name.value_or(QString()), Qt::ElideRight, title.width()));
    QRect subtitle(title.left(), title.bottom() + 1 + 3, title.width(), smallMetrics.height());
    painter->setFont(small);
    const std::optional<QString> size = file.formatSize();
    const QString time = file.formatTime();
    painter->setPen(WidgetStyle::argb(0xFFAFB3BF));
    painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter, time);
    if (size) {
        painter->setPen(WidgetStyle::argb(0xFF8B909F));
        // The size follows the time text: with a time 90 wide starting at 70, it starts at 170 at
        // a scale of 1. setLeft keeps the right edge, so the text area only shrinks.
        subtitle.setLeft(subtitle.left() + smallMetrics.horizontalAdvance(time) + 10_w);
        painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter, *size);
    }
    if (selecting) {
        const int slot = fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL;
        const int inner = slot - 15_w;
        // The mark is centred in the slot less 15_w kept free at the right. At a scale of 1 a slot
        // of 45 leaves 30, so the 18 wide mark starts 6 into the slot.
        const QRect check(row.right() + 1 - slot + (inner - 18_w) / 2, row.center().y() - 18_w / 2, 18_w, 18_w);
        // The pixmap is requested at the device's pixel ratio so that the mark stays sharp on
        // high-density screens.
        const qreal dpr = painter->device()->devicePixelRatioF();
        painter->drawPixmap(check, PackageAssetImage(FileItemDelegate::checkAsset(entry->selected))
                                       .pixmap(check.size(), Qt::KeepAspectRatio, dpr));
    }
    painter->restore();
}
