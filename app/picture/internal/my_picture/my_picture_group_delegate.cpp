/*
 * Lays out and paints one timeline row, a day of photos, and handles taps on it. Painting and tap
 * handling both place photos with cellRect, and sizeHint builds the row height from the same side,
 * header and gaps, so these must change together. The group is looked up in the controller by row
 * number on each call; a row without one gets zero height, no painting and no tap handling. Taps
 * end in the controller as selection changes or in the page's callback.
 */
#include "picture/internal/my_picture/my_picture_group_delegate.h"

#include <list_kit/list_rows.h>
#include <picture_data/my_picture/my_picture_controller.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kColumns = 4;

int myPictureCellSide(int rowWidth)
{
    // Two outer margins and three gaps come off the width before it is divided by four. With 2_w
    // at 2 pixels, a 375 pixel row gives (375 - 4 - 6) / 4 = 91 and leaves one spare pixel at the
    // right. The lower bound of 1 keeps the side positive in a very narrow row.
    return std::max(1, (rowWidth - 2 * 2_w - (kColumns - 1) * 2_w) / kColumns);
}

int myPictureHeaderHeight()
{
    return 40_h;
}
}  // namespace

MyPictureGroupDelegate::MyPictureGroupDelegate(MyPictureController *controller, OpenPhoto openPhoto, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_controller(controller)
    , m_openPhoto(std::move(openPhoto))
    , m_thumbnails(new RowThumbnails(controller ? controller->login() : nullptr, this))
{
}

QRect MyPictureGroupDelegate::cellRect(const QRect &row, int photo)
{
    const int side = myPictureCellSide(row.width());
    const int column = photo % kColumns;
    const int line = photo / kColumns;
    return {row.left() + 2_w + column * (side + 2_w), row.top() + myPictureHeaderHeight() + line * (side + 2_w), side,
            side};
}

QRect MyPictureGroupDelegate::checkArea(const QRect &cell)
{
    // 22 x 22 with 18 left, 6 above, 6 right and 18 below it, in the cell's bottom-right corner.
    const int icon = 22_w;
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. paint() repeats this
    // formula for the icon, so the two must stay equal.
    const QRect mark(cell.right() + 1 - 6_w - icon, cell.bottom() + 1 - 18_w - icon, icon, icon);
    return mark.adjusted(-18_w, -6_w, 6_w, 18_w);
}

QSize MyPictureGroupDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PictureItem *group = m_controller ? m_controller->at(index.row()) : nullptr;
    if (!group)
        return {option.rect.width(), 0};
    // The rows span the list's width; before the list is laid out that is the design width.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int viewport = view ? view->viewport()->width() : option.rect.width();
    const int width = viewport > 100 ? viewport : 375_w;
    const int side = myPictureCellSide(width);
    // Rounds up to whole lines: 5 photos give (5 + 3) / 4 = 2 lines, with one gap between them.
    const int lines = int((group->files.size() + kColumns - 1) / kColumns);
    int height = myPictureHeaderHeight() + lines * side + std::max(0, lines - 1) * 2_w;
    if (index.row() == m_controller->count() - 1)
        height += 10_h;
    return {width, height};
}

void MyPictureGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const PictureItem *group = m_controller ? m_controller->at(index.row()) : nullptr;
    if (!group)
        return;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(row, Qt::white);

    const WidgetStyle::TextStyle header{14, 500, 0xFF333333};
    painter->setFont(header.font());
    painter->setPen(WidgetStyle::argb(header.color));
    const QRect title(row.left() + 15_w, row.top(), row.width() - 30_w, myPictureHeaderHeight());
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(group->dateFormat(), Qt::ElideRight, title.width()));

    const bool selecting = m_controller->selectMode();
    static const PackageAssetImage loading(QStringLiteral("assets/images/my_picture/ic_loading.png"));
    static const PackageAssetImage selected(QStringLiteral("assets/images/file/ic_file_select.png"));
    static const PackageAssetImage unselected(QStringLiteral("assets/images/file/ic_file_unselect.png"));
    for (int p = 0; p < group->files.size(); ++p) {
        const QRect cell = cellRect(row, p);
        const auto &entry = group->files.at(p);
        // Until the thumbnail can be drawn, a grey cell with the loading image takes its place.
        if (!m_thumbnails->paint(painter, cell, entry.item->toNasFile(), index.row())) {
            painter->fillRect(cell, WidgetStyle::argb(0xFFF3F4F6));
            painter->drawPixmap(
                cell, loading.pixmap(cell.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF()));
        }
        if (selecting) {
            const int icon = 22_w;
            const QRect mark(cell.right() + 1 - 6_w - icon, cell.bottom() + 1 - 18_w - icon, icon, icon);
            const PackageAssetImage &image = entry.selected ? selected : unselected;
            painter->drawPixmap(mark,
                                image.pixmap(mark.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF()));
        }
    }
    painter->restore();
}

bool MyPictureGroupDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || !m_controller)
        return false;
    const PictureItem *group = m_controller->at(index.row());
    if (!group)
        return false;
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    for (int p = 0; p < group->files.size(); ++p) {
        const QRect cell = cellRect(option.rect, p);
        // The check mark is tested first because it lies inside the cell, where the test below
        // would open the photo instead. On a small cell the tap area can reach past the edge, so
        // the tap must also be in the cell itself.
        if (m_controller->selectMode() && checkArea(cell).contains(at) && cell.contains(at)) {
            m_controller->setItemSelected(index.row(), p, !group->files.at(p).selected);
            return true;
        }
        if (cell.contains(at)) {
            if (m_openPhoto)
                m_openPhoto(index.row(), p);
            return true;
        }
    }
    // The header, the gaps and the empty places of the last line react to nothing.
    return false;
}
