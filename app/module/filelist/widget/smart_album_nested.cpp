/*
 * Shows the smart-album root: a fixed app bar above a scrolling column with the search entry, the
 * move header and a three-column grid of albums. doRefresh() awaits fetchAlbums(), which fills
 * m_albums, and then rebuildCategories() draws the grid or a notice from it. Tapping a cover or
 * the back arrow changes the folder in the shared FileListVModel, whose page-change callback sets
 * which notice an empty list gets. The view can be destroyed during an await, so the coroutines
 * check a QPointer before touching members again.
 */
#include "module/filelist/widget/smart_album_nested.h"

#include "module/filelist/widget/file_find_app_bar_bottom.h"
#include "module/filelist/widget/file_movement_header.h"

#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/http/file_http_client.h"
#include "module/filelist/vmodel/file_list_vmodel.h"
#include "module/filelist/vmodel/file_movement_notifier.h"

#include <common/logger/log.h>
#include <common/widget/loading/custom_loading.h>
#include <common/widget/package_asset_image.h>
#include <common/widget/widget_style.h>
#include <generated/l10n.h>
#include "module/filelist/widget/tap_area.h"
#include "module/filelist/page/mixin/file_page_ex.h"

#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *image(const QString &asset, QSize size, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size);
    label->setPixmap(PackageAssetImage(asset).pixmap(size));
    // Stretches the pixmap over the fixed size even when its own pixel size differs.
    label->setScaledContents(true);
    return label;
}

QLabel *text(const QString &value, WidgetStyle::TextStyle style)
{
    auto *label = new QLabel(value);
    style.apply(label);
    // Lets the layout squeeze the label below the width of its text, so a long title or album name
    // cannot widen the page.
    label->setMinimumWidth(1);
    return label;
}

}  // namespace

SmartAlbumNested::SmartAlbumNested(FileListVModel *fileListVModel, QString title, bool handleBack, bool refreshOnUpdate,
                                   Hooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_fileList(fileListVModel)
    , m_hooks(std::move(hooks))
    , m_handleBack(handleBack)
    , m_refreshOnUpdate(refreshOnUpdate)
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("smartAlbumNested"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The id
    // selector below keeps the white from spreading to the children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#smartAlbumNested{background:white;}"));
    const FileLayoutSizes &sizes = fileLayoutSizes();

    // App bar: the back arrow, the centred title and a spacer as wide as the arrow's area.
    auto *bar = new QWidget;
    bar->setFixedHeight(sizes.toolbarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = new TapArea;
    back->setObjectName(QStringLiteral("smartAlbumBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedWidth(45_w);
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(17_w, 10_h, 10_w, 10_h);
    backRow->addWidget(image(QStringLiteral("assets/images/ic_appbar_back.png"), QSize(18_w, 18_w)), 0,
                       Qt::AlignLeft | Qt::AlignVCenter);
    // A bare this is enough here, because the arrow is a descendant of this view and is destroyed
    // with it.
    back->onTap = [this] { exitSmartAlbum(); };
    barRow->addWidget(back);
    m_title = text(title, TextStyle{18, 600, 0xFF222222});
    m_title->setObjectName(QStringLiteral("smartAlbumTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(m_title, 1);
    barRow->addSpacing(45_w);

    auto *search = new FileFindAppBarBottom;
    search->setObjectName(QStringLiteral("smartAlbumSearch"));
    search->setFixedHeight(sizes.kToolbarBottomHeight);
    // The search hook receives a callback that may run after this view is gone, hence the weak
    // pointer at both levels.
    QPointer<SmartAlbumNested> self(this);
    search->onTap = [self] {
        if (self && self->m_hooks.openSearch)
            self->m_hooks.openSearch(kSmartAlbumDir, [self] {
                if (self)
                    self->doRefresh();
            });
    };

    // The sections scroll under the app bar.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("smartAlbumContent"));
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);
    sections->addWidget(search);
    sections->addWidget(buildFileMovementHeader(requireFileMovement()));
    // This container stays for the life of the view and only its contents are replaced, so a
    // reload leaves the search entry and the divider alone.
    m_categories = new QWidget;
    m_categoryColumn = new QVBoxLayout(m_categories);
    m_categoryColumn->setContentsMargins(0, 0, 0, 0);
    m_categoryColumn->setSpacing(0);
    sections->addWidget(m_categories);
    auto *divider = new QWidget;
    // On a small screen the scaled height can fall below 1 and would be cut to 0, hiding the line.
    divider->setFixedHeight(std::max(1, int(1_h)));
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(15_w, 0, 15_w, 0);
    dividerRow->addWidget(divider);
    sections->addLayout(dividerRow);
    sections->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("smartAlbumScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    kit::ScrollIndicator::attach(scroll);
    content->setStyleSheet(QStringLiteral("#smartAlbumContent{background:white;}"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(scroll, 1);

    if (m_fileList) {
        // The callback holds a bare this, so the id must be kept and the listener removed in the
        // destructor.
        m_pageListener =
            m_fileList->addPageChangeListener([this](const std::optional<QString> &from,
                                                     const std::optional<QString> &to) { listenPageChange(from, to); });
    }
    // Draws the category area right away, since doRefresh() redraws it only once its request has
    // ended. The task returned by doRefresh() is dropped and the coroutine carries on by itself.
    rebuildCategories();
    doRefresh();
}

SmartAlbumNested::~SmartAlbumNested()
{
    // The model can outlive this view; a listener left behind would then call into a destroyed
    // object.
    if (m_fileList && m_pageListener >= 0)
        m_fileList->removePageChangeListener(m_pageListener);
}

void SmartAlbumNested::didUpdateWidget(QString title, bool handleBack, bool refreshOnUpdate)
{
    m_title->setText(title);
    m_handleBack = handleBack;
    m_refreshOnUpdate = refreshOnUpdate;
    // The flag is tested on each update, so while it stays true every update triggers a reload,
    // not just the one that switched it on.
    if (m_refreshOnUpdate)
        doRefresh();
}

QCoro::Task<> SmartAlbumNested::doRefresh()
{
    // Allows one request at a time. A second call returns at once, without waiting for the running
    // request and without queuing another.
    if (m_loading)
        co_return;
    m_loading = true;
    QPointer<SmartAlbumNested> self(this);
    co_await fetchAlbums();
    if (!self)
        co_return;
    // Reached after a failed answer as well, so the next refresh is not blocked. The old albums
    // are then drawn again and albumsLoaded() is still emitted.
    m_loading = false;
    rebuildCategories();
    emit albumsLoaded();
}

QCoro::Task<> SmartAlbumNested::fetchAlbums()
{
    QPointer<SmartAlbumNested> self(this);
    const OpenAIResponse answer = co_await FileHttpClient::get().initSmartAlbum();
    // Must precede any member access, as the view may have been closed while the request ran.
    if (!self)
        co_return;
    // A failed answer keeps what was shown.
    if (answer.errorCode != QStringLiteral("0"))
        co_return;
    m_albums.clear();
    qint64 index = 0;
    // A successful answer without data counts as an empty list, so the albums are cleared and a
    // notice takes their place.
    for (NasAlbum album : answer.data.value_or(QList<NasAlbum>())) {
        if (album.filecount.value_or(0) <= 0)
            continue;
        // Numbers only the albums that are kept, in the order of the answer and before sorting:
        // file counts 5, 0, 3 give the first index 0 and the third index 1.
        album.index = index++;
        m_albums << album;
    }
    // From here on, a position in the grid means a position in this sorted list. compareTo() must
    // give a consistent strict order, as std::sort requires.
    std::sort(m_albums.begin(), m_albums.end(),
              [](const NasAlbum &a, const NasAlbum &b) { return a.compareTo(b) < 0; });
    m_albumEmpty = m_albums.isEmpty();
}

void SmartAlbumNested::listenPageChange(const std::optional<QString> &from, const std::optional<QString> &to)
{
    filePrint(QStringLiteral("Change file path from ") + from.value_or(QString()) + QStringLiteral(" to ") +
              to.value_or(QString()));
    // Without smart-album support the flag keeps its value. Otherwise it is set anew on each
    // folder change: album folder to root gives false, any other move gives true. Nothing is
    // redrawn here; the next rebuildCategories() reads it.
    if (!FileBaseVModel::supportSmartAlbum())
        return;
    // Back from an album folder: an empty category list then means the user deleted them all.
    m_enableClassify = !(isSmartAlbumRootDIR(to) && isSmartAlbumSubDIR(from));
}

void SmartAlbumNested::rebuildCategories()
{
    using namespace WidgetStyle;
    // takeAt() hands over the layout item but not its widget, so both need releasing.
    // deleteLater() puts the widget's end off to the event loop, so a cover still handling an
    // event is not destroyed under it.
    while (QLayoutItem *item = m_categoryColumn->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (m_albumEmpty) {
        // An empty list has two readings: classification is still under way, or the user has
        // removed all the categories. listenPageChange() chose between them.
        if (m_enableClassify)
            m_categoryColumn->addWidget(buildNotice(QStringLiteral("assets/images/file/ic_smart_album_classify.gif"),
                                                    QSize(166_w, 100_h), QStringLiteral("正在为您智能分类，请稍后…"),
                                                    40_h, 0, QStringLiteral("smartAlbumClassify")));
        else
            m_categoryColumn->addWidget(buildNotice(QStringLiteral("assets/images/ic_file_empty.png"),
                                                    QSize(150_w, 150_w),
                                                    QStringLiteral("已手动删除所有分类，暂无可分类图片"), 85_h, 80_h,
                                                    QStringLiteral("smartAlbumEmptyAlbum")));
        return;
    }
    auto *header = text(QStringLiteral("智能分类"), TextStyle{16, 700, 0xFF000000});
    header->setObjectName(QStringLiteral("smartAlbumHeader"));
    header->setContentsMargins(15_w, 5_h, 15_h, 0);
    m_categoryColumn->addWidget(header);
    auto *grid = new QWidget;
    grid->setObjectName(QStringLiteral("smartAlbumGrid"));
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(8_w, 8_h, 8_w, 20_h);
    cells->setHorizontalSpacing(0);
    cells->setVerticalSpacing(18_h);
    // Fills row by row: album 4 lands in row 4 / 3 = 1, column 4 % 3 = 1.
    for (int i = 0; i < m_albums.size(); ++i)
        cells->addWidget(buildAlbumItem(m_albums.at(i), i), i / 3, i % 3, Qt::AlignHCenter | Qt::AlignTop);
    // Equal stretch holds each column at a third of the width, even with fewer than three albums.
    for (int c = 0; c < 3; ++c) cells->setColumnStretch(c, 1);
    m_categoryColumn->addWidget(grid);
}

// The asset path and the object name also steer the layout: "classify" in the path narrows the gap
// under the picture, and the name "smartAlbumClassify" fixes the height. Changing either string
// changes how the notice looks.
QWidget *SmartAlbumNested::buildNotice(const QString &asset, QSize imageSize, const QString &message, int top,
                                       int bottom, const QString &name)
{
    auto *notice = new QWidget;
    notice->setObjectName(name);
    auto *column = new QVBoxLayout(notice);
    column->setContentsMargins(0, top, 0, bottom);
    column->setSpacing(0);
    column->addWidget(image(asset, imageSize), 0, Qt::AlignHCenter);
    column->addSpacing(asset.contains(QStringLiteral("classify")) ? 15_h : 20_h);
    auto *label = text(message, WidgetStyle::TextStyle{14, 400, 0xFF666666});
    label->setAlignment(Qt::AlignHCenter);
    label->setContentsMargins(50_w, 0, 50_w, 0);
    column->addWidget(label);
    if (name == QStringLiteral("smartAlbumClassify"))
        notice->setFixedHeight(225_h);
    return notice;
}

// position is the album's index in the sorted m_albums. It names the cell and is all the tap
// handler keeps of the album.
QWidget *SmartAlbumNested::buildAlbumItem(const NasAlbum &album, int position)
{
    using namespace WidgetStyle;
    auto *cell = new QWidget;
    cell->setObjectName(QStringLiteral("albumItem%1").arg(position));
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The cover looks stacked: two masks peek out above and to the right of the category picture.
    const int step = 2_w;
    auto *cover = new TapArea;
    cover->setObjectName(QStringLiteral("albumCover%1").arg(position));
    cover->setCursor(Qt::PointingHandCursor);
    cover->setFixedSize(106_w, 106_w);
    const QSize picture(102_w, 102_w);
    // Before scaling, the area is 106 wide, the picture 102 and the step 2, so bottomY is 4. The
    // far mask then sits at (4, 0), the near one at (2, 2) and the picture at (0, 4). Siblings are
    // painted in order of creation, so the picture has to be made last to lie on top.
    const int bottomY = cover->height() - picture.height();
    QLabel *far = image(QStringLiteral("assets/images/albums/ic_category_mask.png"), picture, cover);
    far->move(2 * step, bottomY - 2 * step);
    auto *fade = new QGraphicsOpacityEffect(far);
    fade->setOpacity(0.6);
    far->setGraphicsEffect(fade);
    image(QStringLiteral("assets/images/albums/ic_category_mask.png"), picture, cover)->move(step, bottomY - step);
    image(album.categoryPath(), picture, cover)->move(0, bottomY);
    QPointer<SmartAlbumNested> self(this);
    cover->onTap = [self, position] {
        if (self)
            self->handleAlbumItemClick(position);
    };
    column->addWidget(cover, 0, Qt::AlignHCenter);
    column->addSpacing(4_h);

    auto *caption = new QWidget;
    caption->setFixedWidth(106_w);
    auto *row = new QHBoxLayout(caption);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *name = text(album.filename.value_or(QString()), TextStyle{16, 400, 0xFF222222});
    name->setObjectName(QStringLiteral("albumName"));
    row->addWidget(name);
    auto *count = text(QStringLiteral("（%1）").arg(album.filecount.value_or(0)), TextStyle{14, 400, 0xFFAFB3BF});
    count->setObjectName(QStringLiteral("albumCount"));
    row->addWidget(count);
    row->addStretch(1);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    return cell;
}

QCoro::Task<> SmartAlbumNested::handleAlbumItemClick(int position)
{
    // The position was stored when the cell was built, so it is checked against the list as it is
    // now.
    if (position < 0 || position >= m_albums.size() || !m_fileList)
        co_return;
    QPointer<SmartAlbumNested> self(this);
    QPointer<FileListVModel> fileList = m_fileList;
    // Copied before the await, because a refresh may replace m_albums in the meantime.
    const QString target = m_albums.at(position).intactPath().value_or(QString());
    QCoro::Task<DirEnterResult> entering = fileList->enter2Directory(target);
    const DirEnterResult result = co_await std::move(entering);
    // Both may be gone by now: the view if its page was closed, the model if its owner released
    // it.
    if (!self || !fileList)
        co_return;
    switch (result.code) {
        // Entering only switches the folder; its entries are loaded by the doRefresh() that
        // follows.
        case DirEnterCode::entered:
            CustomLoading::show();
            co_await fileList->doRefresh(true);
            break;
        default:
            // Covers every other result, such as a time-out, a missing network or a folder that no
            // longer exists; no load is started.
            FilePageEx::showDirEnterFailure(result.code, locale());
            break;
    }
}

QCoro::Task<> SmartAlbumNested::exitSmartAlbum()
{
    QPointer<SmartAlbumNested> self(this);
    // Held in a local because members cannot be read after the await if the view has gone.
    QPointer<FileListVModel> fileList = m_fileList;
    if (!fileList)
        co_return;
    QCoro::Task<bool> leaving = fileList->exit2Previous(kSmartAlbumDir);
    const bool left = co_await std::move(leaving);
    // Leaving the last level removes this view with its page: read the hooks first.
    const std::function<void()> close = self ? m_hooks.close : std::function<void()>();
    // Closes only when the step back succeeded and emptied the stack; with folders left, the page
    // stays open. close is a copy of the hook, so it remains valid even if calling it destroys
    // this view.
    if (left && fileList && fileList->isHierarchyEmpty() && close)
        close();
}

// Steps back like exitSmartAlbum() but leaves the closing to the caller: true means the page may
// be popped. That is the answer without a model, or once the last level has been left; a failed
// step or remaining levels give false.
QCoro::Task<bool> SmartAlbumNested::handlePop()
{
    QPointer<SmartAlbumNested> self(this);
    QPointer<FileListVModel> fileList = m_fileList;
    if (!fileList)
        co_return true;
    QCoro::Task<bool> leaving = fileList->exit2Previous(kSmartAlbumDir);
    const bool left = co_await std::move(leaving);
    co_return left &&fileList && fileList->isHierarchyEmpty();
}
