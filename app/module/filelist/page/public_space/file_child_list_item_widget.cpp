/*
 * Paints the rows of a file list and carries out the taps on them. Painting and tapping both look
 * the item up in the view model by row number, so a row that no longer exists draws nothing and
 * opens nothing. A tap on a row passes the repeat guard and then starts handleNasFileClick, a
 * coroutine that checks the rights and either opens the file or enters the folder and refreshes
 * the list. The page model, the authority object and the view model may be absent, and the code
 * tests for that before using them.
 */
#include "module/filelist/page/public_space/file_child_list_item_widget.h"

#include "module/filelist/page/public_space/file_authority_operation_mx.h"

#include "module/filelist/page/mixin/file_item_delegate.h"
#include "module/filelist/page/mixin/file_page_ex.h"
#include "module/filelist/page/mixin/find_item_blink_mx.h"
#include "module/filelist/page/mixin/handle_item_click.h"
#include "module/filelist/page/mixin/row_thumbnails.h"
#include "module/filelist/page/mixin/scroll_offset_mixin.h"

#include "module/auth/page/account_authority_controller.h"
#include "module/auth/repository/auth_repository.h"
#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/vmodel/file_list_vmodel.h"

#include <common/thumbnail/file_thumbnail_view_model.h>
#include <common/widget/loading/custom_loading.h>
#include <common/widget/package_asset_image.h>
#include <common/widget/widget_style.h>

#include <kit/screen_util.h>

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>

namespace {

QFont childRowTitleFont()
{
    return WidgetStyle::makeFont(16_sp);
}

QFont childRowDetailFont()
{
    return WidgetStyle::makeFont(13_sp);
}

}  // namespace

FileChildListItemWidget::FileChildListItemWidget(FileChildListPageModel pageModel, FileAuthorityOperationMx *authority,
                                                 QObject *parent)
    : QStyledItemDelegate(parent)
    , m_pageModel(std::move(pageModel))
    , m_authority(authority)
    , m_thumbnails(new RowThumbnails(this))
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Read from the member, since the parameter has been moved from. The weak pointer lets the
    // source outlive the view model: it then answers null, as it does for folders and for entries
    // whose isFile is unset.
    QPointer<FileListVModel> vmodel = m_pageModel.vModel;
    m_thumbnails->setItemSource([vmodel](int row) -> std::shared_ptr<FileThumbnailViewModel> {
        const std::optional<NasFile> file = vmodel ? vmodel->getItem(row) : std::nullopt;
        if (!file || file->isFile != true)
            return nullptr;
        return FileThumbnailViewModel::fromNasFile(*file);
    });
}

QSize FileChildListItemWidget::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for any row, which the list view relies on when it is set to uniform
    // item sizes.
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

bool FileChildListItemWidget::showsMore() const
{
    return m_pageModel.vModel && AccountAuthorityController::shouldShowMoreBtn(*m_pageModel.vModel);
}

// The box is the 20 wide image with 10 before it and the 15 wide margin after it. For a row from 0
// to 375 at scale 1 it starts at 330 and is 45 wide, so it reaches the row's end; the image itself
// spans 340 to 360. The + 1 is there because QRect::right() is one less than left plus width.
QRect FileChildListItemWidget::moreRect(const QRect &row) const
{
    // The tap box spans the button's padding so a thumb finds it.
    return {row.right() + 1 - 15_w - 20_w - 10_w, row.top(), 20_w + 25_w, row.height()};
}

void FileChildListItemWidget::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const std::optional<NasFile> entry = m_pageModel.vModel ? m_pageModel.vModel->getItem(index.row()) : std::nullopt;
    if (!entry)
        return;
    const NasFile &file = *entry;
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QColor background = Qt::white;
    if (m_pageModel.findItemBlinkMx)
        background = m_pageModel.findItemBlinkMx->rowColor(index.row());
    painter->fillRect(row, background);

    const QRect icon = FileItemDelegate::iconRect(row);
    FileItemDelegate::paintIcon(
        painter, icon, file,
        FileItemDelegate::iconAssetOf(file, FileItemDelegate::folderIconOf(m_pageModel.vModel, file)), m_thumbnails,
        index.row());

    // This asks about the one file, while showsMore() asks about the whole list. Without the
    // button, the text may run up to the row's end margin.
    const bool more = m_authority && m_authority->buildMoreIcon(file);
    const int left = icon.right() + 1 + 11_w;
    const int right = more ? moreRect(row).left() : row.right() + 1 - 15_w;
    const QFontMetrics titleMetrics(childRowTitleFont());
    const QFontMetrics detailMetrics(childRowDetailFont());
    // Title, gap and detail are centred as one block: heights of 20, 3 and 16 make 39, so the
    // title starts 19 above the row's centre.
    const int block = titleMetrics.height() + 3_h + detailMetrics.height();
    const QRect title(left, row.center().y() - block / 2, std::max(0, right - left), titleMetrics.height());
    painter->setFont(childRowTitleFont());
    painter->setPen(WidgetStyle::argb(0xFF222222));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(file.name.value_or(QString()), Qt::ElideRight, title.width()));

    QRect detail(left, title.bottom() + 1 + 3_h, title.width(), detailMetrics.height());
    painter->setFont(childRowDetailFont());
    const std::optional<QString> size = file.formatSize();
    const int sizeWidth = size ? detailMetrics.horizontalAdvance(*size) : 0;
    // The size is never shortened; the time gives way to it. With 200 of width and a size 50 wide,
    // the time gets 140. If it then needs just 90, the size is drawn 100 from the left, right
    // behind the time and its gap.
    const int timeRoom = size ? std::max(0, detail.width() - 10_w - sizeWidth) : detail.width();
    const QString time = detailMetrics.elidedText(file.formatTime(), Qt::ElideRight, timeRoom);
    painter->setPen(WidgetStyle::argb(0xFFAFB3BF));
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, time);
    if (size) {
        detail.setLeft(detail.left() + detailMetrics.horizontalAdvance(time) + 10_w);
        painter->setPen(WidgetStyle::argb(0xFF8B909F));
        painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, *size);
    }

    if (more) {
        const QRect image(row.right() + 1 - 15_w - 20_w, row.center().y() - 20_w / 2, 20_w, 20_w);
        painter->drawPixmap(image,
                            PackageAssetImage(QStringLiteral("assets/images/public_space/ic_file_more.png"))
                                .pixmap(image.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

// The wait counts from the last accepted tap, since an ignored one is not recorded. Taps at 0,
// 2000 and 3000 ms: the first is accepted, the second ignored, the third accepted. The key is the
// row number and not the file, so the times have to be cleared once the rows stand for other
// items.
bool FileChildListItemWidget::isRedundentClick(int index, qint64 now)
{
    const auto last = m_lastClickTime.constFind(index);
    if (last == m_lastClickTime.constEnd()) {
        m_lastClickTime.insert(index, now);
        return false;
    }
    const qint64 diff = now - *last;
    filePrint(QStringLiteral("diff is ") + QString::number(diff));
    if (diff < kRedundantClickMs)
        return true;
    m_lastClickTime.insert(index, now);
    return false;
}

void FileChildListItemWidget::tapRow(int index)
{
    // Runs ahead of the guard, so that an ignored tap still has this effect.
    if (onTouch)
        onTouch();
    if (isRedundentClick(index, m_now()))
        return;
    const std::optional<NasFile> file = m_pageModel.vModel ? m_pageModel.vModel->getItem(index) : std::nullopt;
    if (file)
        m_work.start(handleNasFileClick(*file));
}

void FileChildListItemWidget::tapMore(int index)
{
    if (onTouch)
        onTouch();
    const std::optional<NasFile> file = m_pageModel.vModel ? m_pageModel.vModel->getItem(index) : std::nullopt;
    // The right is asked again for this file, because the caller's hit test knows just the
    // list-wide answer and the button's box. The repeat guard does not apply here.
    if (file && m_authority && m_authority->buildMoreIcon(*file))
        m_work.start(m_authority->moreTap(*file));
}

// The file is taken by value because the coroutine needs it after its caller has returned. This
// delegate and the view model can be destroyed during a wait, so both are held weakly and tested
// after a co_await before they are used again. Once the rights check has answered and both are
// still there, refusal, file and folder alike report through itemHandled.
QCoro::Task<> FileChildListItemWidget::handleNasFileClick(NasFile file)
{
    QPointer<FileChildListItemWidget> self(this);
    QPointer<FileListVModel> vmodel = m_pageModel.vModel;
    const QString path = file.intactPath().value_or(QString());
    if (!vmodel || !m_authority)
        co_return;
    const bool allowed = co_await m_authority->checkAuthority(file);
    if (!self || !vmodel)
        co_return;
    if (!allowed) {
        emit itemHandled(path);
        co_return;
    }
    if (file.isFile.value_or(false)) {
        // Captures the view model and not this delegate, so a reload asked for later still works
        // when the delegate is gone, and does nothing when the view model is.
        std::function<void()> reload = [vmodel] {
            if (!vmodel)
                return;
            CustomLoading::show();
            vmodel->work().start(vmodel->doRefresh(true));
        };
        // Emitted before the wait, unlike in the folder branch, so nothing of this delegate is
        // touched after the file has been handled.
        emit itemHandled(path);
        co_await handleItemClick(file, vmodel->fileItems(), std::move(reload));
        co_return;
    }
    if (AuthRepository::instance().isSuspended()) {
        showToast(QStringLiteral("停机中，不支持打开文件夹"));
        emit itemHandled(path);
        co_return;
    }
    // Has to come before the folder is entered, while currentDirectory() still names the one being
    // left.
    if (m_pageModel.scrollOffsetMx)
        m_pageModel.scrollOffsetMx->saveOffset(vmodel->currentDirectory());
    const DirEnterResult result = co_await vmodel->enter2Directory(path);
    if (!self || !vmodel)
        co_return;
    if (result.code == DirEnterCode::entered) {
        if (m_pageModel.increase)
            m_pageModel.increase();
        // A folder opens at its top, not at the offset its parent had.
        if (m_pageModel.scrollOffsetMx && m_pageModel.scrollOffsetMx->scrollBar())
            m_pageModel.scrollOffsetMx->scrollBar()->setValue(0);
        CustomLoading::show();
        co_await vmodel->doRefresh(true);
    } else {
        FilePageEx::showDirEnterFailure(result.code, QLocale());
    }
    // The refresh above is one more wait, so the delegate is tested again before it emits.
    if (self)
        emit itemHandled(path);
}
