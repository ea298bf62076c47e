/*
 * Draws and measures the entries of a CloneListRows model, choosing height and layout by the
 * entry's kind. Painting a record row first asks the shared thumbnail helper to draw and falls
 * back to a type icon, then lays out the text in what the icon and label leave free. The helper
 * signals when a thumbnail has loaded, which repaints the viewport and brings the row through
 * paint() again. Watching the view's rows begins in the first record row painted, not in the
 * constructor.
 */
#include "clone/internal/page/clone_list_cell_delegate.h"

#include "clone/internal/page/clone_list_rows.h"

#include <core/file_types/file_types.h>
#include <list_kit/list_rows.h>
#include <protocol/entity/nas_file.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
// Unscaled design units; paint() multiplies them by 1_w to fit the screen.
constexpr int kPad = 15;
constexpr int kIcon = 32;
constexpr int kGap = 22;
}  // namespace

CloneListCellDelegate::CloneListCellDelegate(LoginState *login, QObject *parent)
    : QStyledItemDelegate(parent), m_thumbnails(new RowThumbnails(login, this))
{
    // Any loaded thumbnail repaints the whole viewport. With a parent that is not an item view
    // nothing is connected, and thumbnails show only on the next repaint from elsewhere.
    if (auto *view = qobject_cast<QAbstractItemView *>(parent))
        connect(m_thumbnails, &RowThumbnails::loaded, view->viewport(), qOverload<>(&QWidget::update));
}

QSize CloneListCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index must come straight from CloneListRows. With a proxy model in between the cast
    // gives null, so the row gets height 0 and paint() draws nothing.
    const auto *rows = qobject_cast<const CloneListRows *>(index.model());
    const CloneListRows::Entry *entry = rows ? rows->entryAt(index.row()) : nullptr;
    if (!entry)
        return QSize(option.rect.width(), 0);
    // The three kinds differ in height, so the view must not assume uniform item sizes.
    switch (entry->kind) {
        case CloneListRows::Kind::header:
            return QSize(option.rect.width(), 46_h);
        case CloneListRows::Kind::footer:
            return QSize(option.rect.width(), 12_h);
        case CloneListRows::Kind::row:
            break;
    }
    return QSize(option.rect.width(), 70_h);
}

void CloneListCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace WidgetStyle;
    const auto *rows = qobject_cast<const CloneListRows *>(index.model());
    const CloneListRows::Entry *entry = rows ? rows->entryAt(index.row()) : nullptr;
    if (!entry)
        return;
    const QRect r = option.rect;
    const int pad = kPad * 1_w;
    // The early returns for header and footer each need their own restore() to balance this
    // save().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->fillRect(r, Qt::white);
    if (entry->kind == CloneListRows::Kind::header) {
        painter->setFont(makeFont(14_sp, 500));
        painter->setPen(argb(0xFF999999));
        painter->drawText(r.adjusted(pad, 10_h, -pad, -10_h), Qt::AlignLeft | Qt::AlignVCenter, entry->title);
        painter->restore();
        return;
    }
    if (entry->kind == CloneListRows::Kind::footer) {
        painter->fillRect(QRectF(r.left() + pad, r.top() + 8_h, r.width() - 2 * pad, 0.5), argb(Palette::kRule));
        painter->restore();
        return;
    }

    const CloneFileModel &record = entry->record;
    const int icon = kIcon * 1_w;
    // Centres the icon vertically: in a row 70 high with a 32 icon, 19 are left above and below.
    const QRect iconBox(r.left() + pad, r.top() + (r.height() - icon) / 2, icon, icon);
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    // The view may get its model after its delegate, so watching waits until a row is painted and
    // the model is there. The flag is mutable because paint() is const, and it keeps watch() from
    // being called again.
    if (!m_watching && view && view->model()) {
        m_watching = true;
        m_thumbnails->watch(view);
    }
    // False means no thumbnail was drawn, so the type icon fills the box; a record without a file
    // type uses the type that an empty name gives.
    if (!m_thumbnails->paint(painter, iconBox, record.toNasFile(), index.row())) {
        const QString asset = FileTypes::getAssetImage(record.fileType().value_or(FileTypes::getFileType(QString())));
        const qreal ratio = painter->device()->devicePixelRatioF();
        QPixmap pm = PackageAssetImage(asset).pixmap(iconBox.size(), Qt::KeepAspectRatio, ratio);
        // A type without a drawing of its own shows the unknown-file icon.
        if (pm.isNull())
            pm = PackageAssetImage(QStringLiteral("assets/images/types/ic_unknown.png"))
                     .pixmap(iconBox.size(), Qt::KeepAspectRatio, ratio);
        if (!pm.isNull())
            painter->drawPixmap(iconBox, pm);
    }

    const CloneFileModel::RowTexts texts = record.rowTexts();
    const QFont small = makeFont(12_sp);
    // The right edge for the text moves left past the label and a gap. With 1_w equal to 1, a row
    // 375 wide at x 0 and a label 40 wide, right goes from 359 to 309; the text starts at 69,
    // which leaves the name 240.
    int right = r.right() - pad;
    if (!texts.label.isEmpty()) {
        painter->setFont(small);
        painter->setPen(argb(0xFFAFB3BF));
        const int w = QFontMetrics(small).horizontalAdvance(texts.label);
        painter->drawText(QRect(right - w, r.top(), w + 1, r.height()), Qt::AlignRight | Qt::AlignVCenter, texts.label);
        right -= w + 10_w;
    }
    const int left = iconBox.right() + 1 + kGap * 1_w;
    const int width = std::max(0, right - left);
    const int nameH = 22_h;
    const int detailsH = QFontMetrics(small).height();
    // Centres name and details as one block: a height of 70 with lines of 22 and 16 starts the
    // name 16 below the top.
    int y = r.top() + (r.height() - nameH - detailsH) / 2;
    const QFont name = makeFont(16_sp);
    painter->setFont(name);
    painter->setPen(argb(Palette::kText));
    painter->drawText(QRect(left, y, width, nameH), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(name).elidedText(record.fileName, Qt::ElideRight, width));
    y += nameH;
    const QRect line(left, y, width, detailsH);
    painter->setFont(small);
    // Only the left details text turns to the error colour; the pen is set back to grey for the
    // right one, which shares the same rectangle.
    painter->setPen(argb(texts.failed ? Palette::kError : 0xFFAFB3BF));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, texts.detailsLeft);
    if (!texts.detailsRight.isEmpty()) {
        painter->setPen(argb(0xFFAFB3BF));
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, texts.detailsRight);
    }
    painter->restore();
}
