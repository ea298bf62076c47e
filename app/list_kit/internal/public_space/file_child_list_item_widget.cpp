/*
 * Paints the rows of a file list, works out the rectangles inside them and carries out taps. Each
 * paint, rectangle or tap that needs an entry asks the row source for it again by row number, so a
 * row that no longer exists draws and does nothing. Painting takes its title box and button test
 * from the same helpers as the location box, which keeps the two in step. A row tap passes a
 * repeat filter and then an authority check before a file or folder opens; a button tap goes to
 * the authority object.
 */
#include "list_kit/list_rows.h"

#include "list_kit/page_mixins.h"

#include "list_kit/navigation.h"

#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_base_vmodel.h>

#include <thumbnail/file_thumbnail_view_model.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QDateTime>
#include <QPainter>

namespace {

// #109DFF at 8 %.
constexpr quint32 kSelectedTile = 0x14109DFF;
constexpr quint32 kTimeColor = 0xFFAFB3BF;
constexpr quint32 kSecondaryColor = 0xFF8B909F;

QFont childRowTitleFont()
{
    return WidgetStyle::makeFont(16_sp);
}

QFont childRowDetailFont()
{
    return WidgetStyle::makeFont(13_sp);
}

}  // namespace

// The thumbnails take their login here, once; without an authority or its view model they get
// null. m_now counts milliseconds, the unit isRedundentClick compares in.
FileChildListItemWidget::FileChildListItemWidget(FileChildRowSource *source, FileAuthorityOperationMx *authority,
                                                 QObject *parent)
    : QStyledItemDelegate(parent)
    , m_source(source)
    , m_authority(authority)
    , m_thumbnails(new RowThumbnails(authority && authority->vmodel() ? authority->vmodel()->login() : nullptr, this))
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_thumbnails->setItemSource(
        [source, thumbnails = m_thumbnails](int row) -> std::shared_ptr<FileThumbnailViewModel> {
            const std::optional<SelectItem<NasFile>> entry = source ? source->rowItem(row) : std::nullopt;
            // Comparing the optional with true also turns away an entry whose isFile is unset, so
            // only known files get a thumbnail.
            if (!entry || entry->item.isFile != true)
                return nullptr;
            return FileThumbnailViewModel::fromNasFile(entry->item, thumbnails->login());
        });
}

QSize FileChildListItemWidget::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

bool FileChildListItemWidget::showsMore(int row) const
{
    const std::optional<SelectItem<NasFile>> entry = m_source ? m_source->rowItem(row) : std::nullopt;
    // A set entry implies a set m_source, so the order of these tests matters. Select mode hides
    // the button on every row; otherwise the authority object decides for each item.
    return entry && !m_source->selectMode() && m_authority && m_authority->buildMoreIcon(entry->item);
}

// With a scale of 1 and a row covering x 0 to 359, the box starts at 360 - 45 = 315 and is 45
// wide, so it ends at the row's edge. The 20 wide image sits at 325, leaving 10 before it and 15
// after.
QRect FileChildListItemWidget::moreRect(const QRect &row) const
{
    // The tap box spans the button's padding so a thumb finds it.
    return {row.right() + 1 - 15_w - 20_w - 10_w, row.top(), 20_w + 25_w, row.height()};
}

QRect FileChildListItemWidget::titleRect(const QRect &row, bool more) const
{
    // QRect::right() is left + width - 1, hence the + 1 wherever an edge is turned into a
    // coordinate.
    const int left = FileItemDelegate::iconRect(row).right() + 1 + 11_w;
    const int right = more ? moreRect(row).left() : row.right() + 1 - 15_w;
    const QFontMetrics titleMetrics(childRowTitleFont());
    const QFontMetrics detailMetrics(childRowDetailFont());
    // Title, gap and detail line are centred as one block. With heights of 22, 3 and 18 the block
    // is 43, so the title starts 43 / 2 = 21 above the row's centre.
    const int block = titleMetrics.height() + 3_h + detailMetrics.height();
    return {left, row.center().y() - block / 2, std::max(0, right - left), titleMetrics.height()};
}

QRect FileChildListItemWidget::locationRect(const QRect &row, int index) const
{
    const std::optional<SelectItem<NasFile>> entry = m_source ? m_source->rowItem(index) : std::nullopt;
    // The same condition decides in paint whether the location is drawn; a null rectangle means
    // the row has none.
    if (!entry || !m_source->showParent() || entry->item.parentDirName().value_or(QString()).isEmpty())
        return {};
    const NasFile &file = entry->item;
    const QRect title = titleRect(row, showsMore(index));
    const QFontMetrics metrics(childRowDetailFont());
    // Follows paint's steps along the detail line. With the title at 60, a time 100 wide and a
    // size 40 wide, this gives 60 + 100 + 10 + 40 = 210. Paint puts the text at 220, so the box
    // includes the gap. Change both together.
    int left = title.left() + metrics.horizontalAdvance(file.formatTime());
    if (const std::optional<QString> size = file.formatSize())
        left += 10_w + metrics.horizontalAdvance(*size);
    return {left, title.bottom() + 1 + 3_h, std::max(0, title.right() + 1 - left), metrics.height()};
}

void FileChildListItemWidget::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const std::optional<SelectItem<NasFile>> entry = m_source ? m_source->rowItem(index.row()) : std::nullopt;
    // Leaving before save() keeps save and restore paired.
    if (!entry)
        return;
    const NasFile &file = entry->item;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QColor background = Qt::white;
    if (m_blink)
        background = m_blink->rowColor(index.row());
    painter->fillRect(row, background);
    // The tint is translucent, so it has to go on after the row colour, including a blink colour.
    if (entry->selected)
        painter->fillRect(row, WidgetStyle::argb(kSelectedTile));

    const QRect icon = FileItemDelegate::iconRect(row);
    FileItemDelegate::paintIcon(painter, icon, file, FileItemDelegate::iconAssetOf(file, m_source->folderIcon(file)),
                                m_thumbnails, index.row());

    const bool more = showsMore(index.row());
    const QRect title = titleRect(row, more);
    const QFontMetrics titleMetrics(childRowTitleFont());
    const QString name = file.name.value_or(QString());
    const QString key = m_source->hlKey();
    if (key.isEmpty()) {
        painter->setFont(childRowTitleFont());
        painter->setPen(WidgetStyle::argb(0xFF222222));
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(name, Qt::ElideRight, title.width()));
    } else {
        FileItemDelegate::paintHighlightedName(painter, title, name, key, childRowTitleFont());
    }

    // The details: time, a file's size, and the location where the source shows it.
    const QFontMetrics detailMetrics(childRowDetailFont());
    QRect detail(title.left(), title.bottom() + 1 + 3_h, title.width(), detailMetrics.height());
    painter->setFont(childRowDetailFont());
    const std::optional<QString> size = file.formatSize();
    const int sizeWidth = size ? detailMetrics.horizontalAdvance(*size) : 0;
    const int timeRoom = size ? std::max(0, detail.width() - 10_w - sizeWidth) : detail.width();
    const QString time = detailMetrics.elidedText(file.formatTime(), Qt::ElideRight, timeRoom);
    painter->setPen(WidgetStyle::argb(kTimeColor));
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, time);
    // Moves on by the width of the time as drawn, not by its room. setLeft keeps the right edge,
    // so the width shrinks with every step and ends as the room left for the location.
    detail.setLeft(detail.left() + detailMetrics.horizontalAdvance(time));
    painter->setPen(WidgetStyle::argb(kSecondaryColor));
    if (size) {
        detail.setLeft(detail.left() + 10_w);
        painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, *size);
        detail.setLeft(detail.left() + sizeWidth);
    }
    const QString parent = m_source->showParent() ? file.parentDirName().value_or(QString()) : QString();
    if (!parent.isEmpty()) {
        detail.setLeft(detail.left() + 10_w);
        // The folder name is shortened on its own first, so a long name still leaves the " >" in
        // place. The whole text is then cut to what remains of the line.
        const QString text =
            QStringLiteral("位置：") + detailMetrics.elidedText(parent, Qt::ElideRight, 70_w) + QStringLiteral(" >");
        painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(text, Qt::ElideRight, std::max(0, detail.width())));
    }

    if (more) {
        const QRect image(row.right() + 1 - 15_w - 20_w, row.center().y() - 20_w / 2, 20_w, 20_w);
        painter->drawPixmap(image,
                            PackageAssetImage(QStringLiteral("assets/images/public_space/ic_file_more.png"))
                                .pixmap(image.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

bool FileChildListItemWidget::isRedundentClick(const QString &item, qint64 now)
{
    const auto last = m_lastClickTime.constFind(item);
    if (last == m_lastClickTime.constEnd()) {
        m_lastClickTime.insert(item, now);
        return false;
    }
    const qint64 diff = now - *last;
    filePrint(QStringLiteral("diff is ") + QString::number(diff));
    // A refused tap does not renew the stored time, so the wait runs from the last accepted tap.
    // If the limit were 500, of taps at 0, 400 and 600 only the one at 400 would be refused.
    if (diff < kRedundantClickMs)
        return true;
    m_lastClickTime.insert(item, now);
    return false;
}

void FileChildListItemWidget::tapRow(int index)
{
    // Runs before the row is looked up, and even when the row turns out to be empty.
    if (onTouch)
        onTouch();
    const std::optional<SelectItem<NasFile>> entry = m_source ? m_source->rowItem(index) : std::nullopt;
    if (!entry)
        return;
    // By the item: right after a folder opens, its entry's row may show one of the folder's files.
    const NasFile &file = entry->item;
    // An item without a path is told apart by its name instead.
    if (isRedundentClick(file.intactPath().value_or(file.name.value_or(QString())), m_now()))
        return;
    m_work.start(handleNasFileClick(entry->item));
}

void FileChildListItemWidget::tapMore(int index)
{
    if (onTouch)
        onTouch();
    const std::optional<SelectItem<NasFile>> entry = m_source ? m_source->rowItem(index) : std::nullopt;
    // showsMore also guarantees that m_authority is set before it is used.
    if (entry && showsMore(index))
        m_work.start(m_authority->moreTap(entry->item));
}

// Takes the file by value because the caller's entry is gone once this first waits. Once the
// authority check has answered, every way out emits itemHandled, unless this object was destroyed
// meanwhile.
QCoro::Task<> FileChildListItemWidget::handleNasFileClick(NasFile file)
{
    // After a wait, self has to be tested before any member is touched.
    QPointer<FileChildListItemWidget> self(this);
    const QString path = file.intactPath().value_or(QString());
    if (!m_source || !m_authority)
        co_return;
    const bool allowed = co_await m_authority->checkAuthority(file);
    if (!self)
        co_return;
    QPointer<FileBaseVModel> vmodel = m_source->rowVModel();
    if (!allowed || !vmodel) {
        emit itemHandled(path);
        co_return;
    }
    // An unset isFile counts as a folder here.
    if (file.isFile.value_or(false)) {
        FileChildRowSource *source = m_source;
        std::function<void()> reload = [self, source] {
            if (self)
                source->reloadList();
        };
        // A file is reported before it is opened, a folder only after openFolder finishes.
        emit itemHandled(path);
        co_await handleItemClick(vmodel->login(), file, vmodel->fileItems(), std::move(reload));
        co_return;
    }
    if (vmodel->login() && vmodel->login()->isSuspended()) {
        showToast(QStringLiteral("停机中，不支持打开文件夹"));
        emit itemHandled(path);
        co_return;
    }
    co_await m_source->openFolder(file);
    if (self)
        emit itemHandled(path);
}
