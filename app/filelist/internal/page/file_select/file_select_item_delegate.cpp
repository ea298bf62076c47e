/*
 * Draws the rows of the folder picker and answers where their parts lie. paint() fetches the entry
 * by row number from the view model's current node, not from the model index, and lays it out with
 * the same rect methods a hit test can call, so drawing and tapping agree. The view model's action
 * decides on check boxes, the picked tint and the grey name. Thumbnails come from a RowThumbnails
 * child, which looks up its items through a callback into the same node.
 */
#include "filelist/internal/page/file_select/file_select_item_delegate.h"

#include <list_kit/list_rows.h>

#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_select_notifier.h>

#include <http/file/file_property.h>
#include <thumbnail/file_thumbnail_view_model.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QPainter>

namespace {
constexpr quint32 kPickerTitleColor = 0xFF222222;
constexpr quint32 kGreyTitleColor = 0xFFCCCCCC;
constexpr quint32 kPickerTimeColor = 0xFFAFB3BF;
// #DDDDDD at 20 %.
constexpr quint32 kDivider = 0x33DDDDDD;
// #109DFF at 8 %.
constexpr quint32 kPickerSelectedTile = 0x14109DFF;

QFont pickerTitleFont()
{
    return WidgetStyle::makeFont(18_sp);
}

QFont pickerSubtitleFont()
{
    return WidgetStyle::makeFont(12_sp);
}
}  // namespace

// The view model may be null here: the login is then null too, and paint() draws nothing.
FileSelectItemDelegate::FileSelectItemDelegate(FileSelectNotifier *vmodel, QString greyName, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_vmodel(vmodel)
    , m_greyName(std::move(greyName))
    , m_thumbnails(new RowThumbnails(vmodel ? vmodel->login() : nullptr, this))
{
    // Rows about to scroll in are asked for before they are painted.
    m_thumbnails->setItemSource(
        [vmodel = m_vmodel, thumbnails = m_thumbnails](int row) -> std::shared_ptr<FileThumbnailViewModel> {
            // The node is read again on each call, since the current folder can change between
            // calls. Only an entry whose isFile is true gets a thumbnail model; a folder or a row
            // out of range yields null.
            const FileHierarchyNode *node = vmodel ? vmodel->currentNode() : nullptr;
            if (!node || row < 0 || row >= node->items.size() || node->items.at(row).item.isFile != true)
                return nullptr;
            return FileThumbnailViewModel::fromNasFile(node->items.at(row).item, thumbnails->login());
        });
}

QSize FileSelectItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

QRect FileSelectItemDelegate::iconRect(const QRect &row) const
{
    return FileItemDelegate::iconRect(row);
}

// The name starts 11_w after the icon and is at most 260_w wide. At a scale of 1, with a 375 wide
// row and the icon ending at 55, left is 66 and 375 - 10 - 66 = 299 is capped to 260. Picking
// images with a 40 wide check slot leaves 375 - 55 - 10 - 66 = 244.
QRect FileSelectItemDelegate::titleRect(const QRect &row) const
{
    const int left = iconRect(row).right() + 1 + 11_w;
    const int trailing = m_vmodel && m_vmodel->action() == FileSelectAction::imageSelect
                             ? fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL + 15_w
                             : 0;
    const int width = std::min(260_w, row.right() + 1 - trailing - 10_w - left);
    const int titleHeight = QFontMetrics(pickerTitleFont()).height();
    const int block = titleHeight + 3 + QFontMetrics(pickerSubtitleFont()).height();
    // Title, 3 pixel gap and time are centred as one block, so this rect is only the upper part.
    // The width is held at 0 or more for very narrow rows.
    return {left, row.center().y() - block / 2, std::max(0, width), titleHeight};
}

bool FileSelectItemDelegate::hasCheckBox(const NasFile &file) const
{
    return m_vmodel && m_vmodel->action() == FileSelectAction::imageSelect && file.isFile == true;
}

// Takes the whole row height, not just the drawn mark, and ends 15_w before the right edge.
// Without a check box the rect is empty and contains no point, so a hit test on it fails.
QRect FileSelectItemDelegate::checkBoxRect(const QRect &row, const NasFile &file) const
{
    if (!hasCheckBox(file))
        return {};
    const int slot = fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL;
    return {row.right() + 1 - 15_w - slot, row.top(), slot, row.height()};
}

// With an empty m_greyName no row is grey, not even one whose name is empty.
bool FileSelectItemDelegate::isGrey(const NasFile &file) const
{
    return m_vmodel && m_vmodel->action() == FileSelectAction::backup && !m_greyName.isEmpty() &&
           file.name == m_greyName;
}

QString FileSelectItemDelegate::displayName(const NasFile &file) const
{
    if (m_vmodel && m_vmodel->isFileMatchShareSpaceDIR(file))
        return QStringLiteral("公共空间");
    return file.name.value_or(QString());
}

QString FileSelectItemDelegate::iconAsset(const NasFile &file) const
{
    return FileItemDelegate::iconAssetOf(file, FileItemDelegate::folderIconOf(m_vmodel, file));
}

void FileSelectItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (!m_vmodel)
        return;
    const FileHierarchyNode *node = m_vmodel->currentNode();
    // A row number beyond the current folder's items is skipped rather than read out of range.
    if (!node || index.row() >= node->items.size())
        return;
    const NasFile &file = node->items.at(index.row()).item;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(row, Qt::white);
    const bool chosen = m_vmodel->action() == FileSelectAction::imageSelect && m_vmodel->isSelected(file);
    if (chosen)
        painter->fillRect(row, WidgetStyle::argb(kPickerSelectedTile));
    // QRect::bottom() is top + height - 1, so the divider covers the row's own last pixel line and
    // not the next row.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), WidgetStyle::argb(kDivider));

    const qreal dpr = painter->device()->devicePixelRatioF();
    FileItemDelegate::paintIcon(painter, iconRect(row), file, iconAsset(file), m_thumbnails, index.row());

    const QRect title = titleRect(row);
    painter->setFont(pickerTitleFont());
    painter->setPen(WidgetStyle::argb(isGrey(file) ? kGreyTitleColor : kPickerTitleColor));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(pickerTitleFont()).elidedText(displayName(file), Qt::ElideRight, title.width()));

    const QFont small = pickerSubtitleFont();
    // The gap must match the 3 used in titleRect(). A title at 10 with height 20 has bottom 29, so
    // the time starts at 33.
    const QRect subtitle(title.left(), title.bottom() + 1 + 3, title.width(), QFontMetrics(small).height());
    painter->setFont(small);
    painter->setPen(WidgetStyle::argb(kPickerTimeColor));
    const QString time = FileProperty::getFormatTime(FileProperty::Time(file.mtime.value_or(0)));
    // The 0 used above for a missing mtime is never shown: without an mtime an empty text is
    // drawn.
    painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(file.mtime ? time : QString(), Qt::ElideRight, subtitle.width()));

    const QRect box = checkBoxRect(row, file);
    if (!box.isEmpty()) {
        const QRect check(box.center().x() - 18_w / 2, box.center().y() - 18_w / 2, 18_w, 18_w);
        // The pixmap is requested for the device's pixel ratio, to stay sharp on dense screens.
        painter->drawPixmap(
            check,
            PackageAssetImage(FileItemDelegate::checkAsset(chosen)).pixmap(check.size(), Qt::KeepAspectRatio, dpr));
    }
    painter->restore();
}
