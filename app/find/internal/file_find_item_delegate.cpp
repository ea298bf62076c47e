/*
 * Lays out and paints one search hit, and tells where its location text takes taps. The content
 * comes straight from the controller by row number; the model index supplies only that number.
 * Painting, height and tap area are built on the same small geometry helpers: the icon fixes the
 * title's left edge, and the title fixes the line of time, size and location below it. Fonts and
 * gaps are therefore shared knowledge, and a change to one has to be carried through all three.
 * Select mode takes a slot off the title's right, where the check mark slides by the callback's
 * value.
 */
#include "find/internal/file_find_item_delegate.h"

#include <find_data/file_find_controller.h>

#include <list_kit/list_rows.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QPainter>

namespace {

constexpr quint32 kTimeColor = 0xFFAFB3BF;
constexpr quint32 kSecondaryColor = 0xFF8B909F;
// #109DFF at 8 %.
constexpr quint32 kSelectedTile = 0x14109DFF;

QFont titleFont()
{
    return WidgetStyle::makeFont(16_sp);
}

QFont timeFont()
{
    return WidgetStyle::makeFont(13_sp);
}

QFont secondaryFont()
{
    return WidgetStyle::makeFont(12_sp);
}

QRect iconRect(const QRect &row)
{
    // The height is given in width units too, which keeps the icon square. At one pixel per unit,
    // a row with top 0 and height 64 has its centre at 31, so the icon covers 15 to 46.
    return {row.left() + 15_w, row.center().y() - 32_w / 2, 32_w, 32_w};
}

// The info line's top: under the title, after the info insets' top.
int infoTop(const QRect &title)
{
    return title.bottom() + 1 + 3_h;
}

}  // namespace

FileFindItemDelegate::FileFindItemDelegate(FileFindController *controller, AnimValue anim, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_controller(controller)
    , m_anim(std::move(anim))
    , m_thumbnails(new RowThumbnails(controller ? controller->login() : nullptr, this))
{
}

QSize FileFindItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Repeats the vertical steps of titleRect() and infoTop(). With font heights of 22 and 18 and
    // unscaled gaps this is 10 + 22 + 3 + 18 + 10 = 63; the list tile height wins when it is
    // larger.
    const int content = 10_h + QFontMetrics(titleFont()).height() + 3_h + QFontMetrics(timeFont()).height() + 10_h;
    return {option.rect.width(), std::max(fileLayoutSizes().kListTileHeight, content)};
}

int FileFindItemDelegate::trailingWidth() const
{
    // Depends on the mode alone, not on the slide, so the title gets its new width at once while
    // the check mark is still moving.
    return m_controller && m_controller->selectMode() ? fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL : 0;
}

QRect FileFindItemDelegate::titleRect(const QRect &row) const
{
    // QRect::right() is the last pixel inside, hence the + 1 before adding a gap. Unscaled, a row
    // starting at 0 puts the title at 15 + 32 + 11 = 58.
    const int left = iconRect(row).right() + 1 + 11_w;
    const int right = row.right() + 1 - trailingWidth() - 15_w;
    return {left, row.top() + 10_h, std::max(0, right - left), QFontMetrics(titleFont()).height()};
}

QRect FileFindItemDelegate::locationRect(const QRect &row, int index) const
{
    if (!m_controller || index < 0 || index >= m_controller->count())
        return {};
    const NasFile file = m_controller->results().at(index).item.toNasFile();
    if (file.parentDirName().value_or(QString()).isEmpty())
        return {};
    const QRect title = titleRect(row);
    // Advances past time and size just as paint() does, but leaves out the gap before the
    // location. The tap area thus begins 10_w ahead of the text and runs to the title's right
    // edge, however short the folder name.
    int left = title.left() + QFontMetrics(timeFont()).horizontalAdvance(file.formatTime());
    if (const std::optional<QString> size = file.formatSize(); size && !size->isEmpty())
        left += 10_w + QFontMetrics(secondaryFont()).horizontalAdvance(*size);
    return {left, infoTop(title), std::max(0, title.right() + 1 - left), QFontMetrics(timeFont()).height()};
}

void FileFindItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The model's row count changes only when it is synced, so a row may be asked for that the
    // controller no longer holds.
    if (!m_controller || index.row() >= m_controller->count())
        return;
    const SelectItem<FileResult> &entry = m_controller->results().at(index.row());
    const NasFile file = entry.item.toNasFile();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(row, Qt::white);
    if (entry.selected)
        painter->fillRect(row, WidgetStyle::argb(kSelectedTile));

    FileItemDelegate::paintIcon(painter, iconRect(row), file, FileItemDelegate::iconAssetOf(file, QString()),
                                m_thumbnails, index.row());

    const QRect title = titleRect(row);
    FileItemDelegate::paintHighlightedName(painter, title, file.name.value_or(QString()), m_controller->key(),
                                           titleFont());

    // The info line: time, size, location.
    const int top = infoTop(title);
    const QFontMetrics timeMetrics(timeFont());
    const QFontMetrics secondaryMetrics(secondaryFont());
    painter->setFont(timeFont());
    painter->setPen(WidgetStyle::argb(kTimeColor));
    const QString time = file.formatTime();
    painter->drawText(QRect(title.left(), top, title.width(), timeMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      time);
    int left = title.left() + timeMetrics.horizontalAdvance(time);
    painter->setFont(secondaryFont());
    painter->setPen(WidgetStyle::argb(kSecondaryColor));
    // Centres the smaller font in the time's line: heights of 18 and 16 move it down by 1.
    const int secondaryTop = top + (timeMetrics.height() - secondaryMetrics.height()) / 2;
    if (const std::optional<QString> size = file.formatSize(); size && !size->isEmpty()) {
        left += 10_w;
        painter->drawText(
            QRect(left, secondaryTop, secondaryMetrics.horizontalAdvance(*size) + 1, secondaryMetrics.height()),
            Qt::AlignLeft | Qt::AlignTop, *size);
        left += secondaryMetrics.horizontalAdvance(*size);
    }
    if (const std::optional<QString> folder = file.parentDirName(); folder && !folder->isEmpty()) {
        left += 10_w;
        // The folder name is cut on its own first, so a long one still leaves the closing arrow in
        // view. The whole text is cut again below if the row has less room than that.
        const QString shown = secondaryMetrics.elidedText(*folder, Qt::ElideRight, 70_w);
        const QString text = QStringLiteral("位置：") + shown + QStringLiteral(" >");
        const int room = std::max(0, title.right() + 1 - left);
        painter->drawText(QRect(left, secondaryTop, room, secondaryMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                          secondaryMetrics.elidedText(text, Qt::ElideRight, room));
    }

    if (m_controller->selectMode()) {
        const int slot = fileLayoutSizes().WIDTH_LIST_ITEM_TRAIL;
        const double v = m_anim ? m_anim() : 0.0;
        const int inner = slot - 15_w;
        // Centres the mark in the slot less its right margin, then shifts it. For a slot of 48 and
        // unscaled sizes it rests (33 - 18) / 2 = 7 from the slot's left; a value of 0.5 adds 24,
        // and 1 adds 48, which the clip below hides entirely.
        const QRect check(row.right() + 1 - slot + (inner - 18_w) / 2 + int(v * slot + 0.5),
                          row.center().y() - 18_w / 2, 18_w, 18_w);
        painter->setClipRect(QRect(row.right() + 1 - slot, row.top(), slot, row.height()));
        painter->drawPixmap(check,
                            PackageAssetImage(FileItemDelegate::checkAsset(entry.selected))
                                .pixmap(check.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF()));
        painter->setClipping(false);
    }
    painter->restore();
}
