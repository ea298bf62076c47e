/*
 * Shows a photo folder as one scrolling list: its first row holds a widget with the search field,
 * the file-move header, the categories and the photos' heading, and the photos follow. A
 * SmartAlbumVModel created here supplies photos and albums, while the page's FileListVModel enters
 * and leaves folders. The constructor wires the parts and calls rebuild, which then runs on every
 * changed signal and brings bars, notices, categories and buttons in line with the view model.
 * Taps and long presses change the view model rather than the widgets. Coroutines check weak
 * pointers after they resume.
 */
#include "filelist/internal/widget/smart_album_nested.h"

#include <list_kit/file_transfers.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_selection.h>
#include <list_kit/navigation.h>
#include <list_kit/list_rows.h>
#include <widget/button/tap_area.h>
#include <list_kit/file_movement.h>
#include "filelist/internal/widget/file_find_app_bar_bottom.h"
#include "filelist/internal/widget/smart_album_item_delegate.h"
#include "filelist/internal/widget/row_press_recognizer.h"
#include "filelist/internal/widget/smart_album_photo_model.h"
#include "filelist/internal/widget/smart_album_refresh_model.h"

#include "filelist/internal/page/file_refresh_list.h"
#include "filelist/internal/page/mixin/photo_upload_select_mx.h"
#include <upload/upload_manager.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>
#include <vmodel/smart_album_vmodel.h>

#include <core/generated/l10n.h>
#include <core/logger/log.h>
#include <widget/global.h>
#include <widget/list/common_list_tile.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_empty_widget.h>
#include <widget/widget_style.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Without a parent the label is adopted by the layout it is added to; with one, as for the covers,
// the caller positions it by hand.
QLabel *smartAlbumImage(const QString &asset, QSize size, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size);
    label->setPixmap(PackageAssetImage(asset).pixmap(size));
    label->setScaledContents(true);
    return label;
}

QLabel *smartAlbumText(const QString &value, WidgetStyle::TextStyle style)
{
    auto *label = new QLabel(value);
    style.apply(label);
    // Lets the layout shrink the label below the width of its text, so a long title or album name
    // does not widen the page.
    label->setMinimumWidth(1);
    return label;
}

}  // namespace

// A null file list is accepted: the view model then gets a null login and a null movement
// notifier, and no folder listeners are registered.
SmartAlbumNested::SmartAlbumNested(FileListVModel *fileListVModel, QString title, bool handleBack, bool refreshOnUpdate,
                                   Hooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_fileList(fileListVModel)
    , m_hooks(std::move(hooks))
    , m_handleBack(handleBack)
    , m_refreshOnUpdate(refreshOnUpdate)
    , m_vmodel(new SmartAlbumVModel(fileListVModel ? fileListVModel->login() : nullptr,
                                    fileListVModel ? fileListVModel->fileMovement() : nullptr, this))
{
    setObjectName(QStringLiteral("smartAlbumNested"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#smartAlbumNested{background:white;}"));
    const FileLayoutSizes &sizes = fileLayoutSizes();
    m_vmodel->setParentVModel(fileListVModel);

    // Uploads into the folder reload it: 200 ms after the first, then once per quiet period.
    QPointer<SmartAlbumVModel> vm(m_vmodel);
    FileUploadListenMixin::Host uploadHost;
    // The host callbacks hold the view model weakly and do not capture this, so a late upload
    // notice finds a null pointer instead of a deleted object.
    uploadHost.isMatch = [vm](const UploadFinishNotification &n) { return vm && vm->isMatch(n.remoteDir); };
    uploadHost.doRefresh = [vm] {
        if (vm)
            vm->work().start(vm->doRefresh(true, SmartAlbumVModel::kActionUpload));
    };
    m_uploadListen = std::make_unique<FileUploadListenMixin>(m_hooks.uploads.data(), uploadHost);
    m_uploadListen->listenUpload();

    // A route goes to the page's own hook when there is one, otherwise to the global navigator.
    // With neither, the request is dropped.
    const auto pushNamed = [this](const QString &route, const QVariant &args) {
        if (m_hooks.pushNamed) {
            m_hooks.pushNamed(route, args);
            return;
        }
        if (kit::Navigator *navigator = Global::navigatorKey().currentState())
            navigator->pushNamed(route, args);
    };
    FileSelectorMixin::Host selectHost;
    selectHost.vmodel = m_vmodel;
    selectHost.window = ModuleWindow::get();
    selectHost.exitSelectMode = [this] { exitSelectMode(); };
    selectHost.openTransferSelector = m_hooks.openTransferSelector;
    m_selector = new FileSelectorMixin(selectHost, this);
    PhotoUploadSelectMx::Host uploadMenuHost;
    uploadMenuHost.window = [] { return ModuleWindow::get(); };
    uploadMenuHost.pushNamed = pushNamed;
    uploadMenuHost.root = kSmartAlbumDir;
    uploadMenuHost.login = m_vmodel->login();
    m_uploader = new PhotoUploadSelectMx(uploadMenuHost, this);

    // The bars: the app bar, or in selection mode the selection app bar.
    m_barStack = new QStackedWidget;
    m_barStack->setFixedHeight(sizes.toolbarHeight);
    m_appBar = buildAppBar(title);
    m_barStack->addWidget(m_appBar);
    // An empty placeholder that keeps index 1 of the stack filled until rebuildSelectionBars swaps
    // in a real bar.
    m_selectionBar = new QWidget;
    m_barStack->addWidget(m_selectionBar);

    // The list: the sections on its first row, the photos after them.
    m_rows = new SmartAlbumPhotoModel(m_vmodel, this);
    m_delegate = new SmartAlbumItemDelegate(m_vmodel, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("smartAlbumList"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    kit::ScrollIndicator::attach(m_list);
    RowPressRecognizer::Hooks presses;
    // The header row above the photos takes no press.
    presses.pressable = [](int row) { return SmartAlbumPhotoModel::photoOf(row) >= 0; };
    // The recognizer reports view rows, while tapRow and longPressRow expect photo numbers, so
    // each hook converts first.
    presses.tap = [this](int row, QPoint, QPoint) { tapRow(SmartAlbumPhotoModel::photoOf(row)); };
    presses.longPress = [this](int row) { longPressRow(SmartAlbumPhotoModel::photoOf(row)); };
    new RowPressRecognizer(m_list, presses, this);
    m_delegate->thumbnails()->watch(m_list);
    // The viewport is the receiver, so the connection ends with it. qOverload picks the update()
    // without arguments out of its overloads.
    connect(m_delegate->thumbnails(), &RowThumbnails::loaded, m_list->viewport(), qOverload<>(&QWidget::update));
    // The header has to exist before the first rebuild, which uses m_empty and m_categoryColumn
    // created inside it. The delegate gets it as well, to measure the height of the first row.
    m_header = buildHeader();
    m_delegate->setHeader(m_header);
    // The header row comes and goes with the photos; its widget is placed again on every change.
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this] { relayoutHeader(); });
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, [this] { relayoutHeader(); });
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] { relayoutHeader(); });

    m_refreshModel = std::make_unique<SmartAlbumRefreshModel>(m_vmodel, m_rows);
    // No state widgets are supplied here; the notice for an empty album is part of the header row
    // and is switched in rebuild.
    RefreshStateBuilder stateBuilder = [](QWidget *, RefreshState) -> QWidget * { return nullptr; };
    m_refresh = new FileRefreshList(m_refreshModel.get(), m_list, nullptr, stateBuilder);
    m_refresh->setStyleSheet(QStringLiteral("background:white;"));

    m_bottomHolder = new QWidget;
    m_bottomHolder->setObjectName(QStringLiteral("smartAlbumBottomBar"));
    auto *bottomColumn = new QVBoxLayout(m_bottomHolder);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    m_bottomBar = new QWidget;
    bottomColumn->addWidget(m_bottomBar, 0, Qt::AlignTop);
    // The holder stays in the column at height 0 and rebuild opens it in selection mode, so the
    // bar can be swapped without touching the page's layout.
    m_bottomHolder->setFixedHeight(0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_barStack);
    column->addWidget(m_refresh, 1);
    column->addWidget(m_bottomHolder);

    // The button is a child of the page but not in its column, so it floats over the list and has
    // to be positioned by placeAddButton.
    TapArea *add = FileListBottomMx::buildAddButton(this, QStringLiteral("smartAlbumAdd"));
    add->onTap = [this] { m_uploader->popPhotoUploadMenu(); };
    m_addButton = add;

    if (m_fileList) {
        m_pageListener =
            m_fileList->addPageChangeListener([this](const std::optional<QString> &from,
                                                     const std::optional<QString> &to) { listenPageChange(from, to); });
        // A file moved elsewhere is taken out of the photos by its old path, without a new
        // listing. Events with no old path are ignored.
        m_movementListener = m_fileList->addFileMovementListener(
            [vm](const std::optional<QString> &from, const std::optional<QString> &) {
                if (vm && from && !from->isEmpty())
                    vm->removeItemWithPath(*from);
            });
    }
    connect(m_vmodel, &FileBaseVModel::changed, this, [this] { rebuild(); });
    // Runs last because it touches nearly every widget made above; it also gives the page its
    // first state before any changed signal.
    rebuild();
}

// The page listener captures this and the file list can outlive the view, so the listeners must be
// removed here. If the file list is already gone there is nothing to remove them from.
SmartAlbumNested::~SmartAlbumNested()
{
    m_uploadListen->cancelListenUpload();
    if (m_fileList && m_pageListener >= 0)
        m_fileList->removePageChangeListener(m_pageListener);
    if (m_fileList && m_movementListener > 0)
        m_fileList->removeFileMovementListener(m_movementListener);
}

QWidget *SmartAlbumNested::buildAppBar(const QString &title)
{
    using namespace WidgetStyle;
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("smartAlbumAppBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = new TapArea;
    back->setObjectName(QStringLiteral("smartAlbumBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedWidth(45_w);
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(17_w, 10_h, 10_w, 10_h);
    backRow->addWidget(smartAlbumImage(QStringLiteral("assets/images/ic_appbar_back.png"), QSize(18_w, 18_w)), 0,
                       Qt::AlignLeft | Qt::AlignVCenter);
    back->onTap = [this] { m_work.start(exitSmartAlbum()); };
    barRow->addWidget(back);
    m_title = smartAlbumText(title, TextStyle{18, 600, 0xFF222222});
    m_title->setObjectName(QStringLiteral("smartAlbumTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(m_title, 1);
    // Matches the fixed width of the back button on the other side, so the title is centred on the
    // whole bar and not just on the space left over.
    barRow->addSpacing(45_w);
    return bar;
}

// Builds the widget for the first row without a parent; relayoutHeader hands it to the list. The
// category part stays an empty column here and is filled by rebuildCategories.
QWidget *SmartAlbumNested::buildHeader()
{
    using namespace WidgetStyle;
    const FileLayoutSizes &sizes = fileLayoutSizes();
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("smartAlbumSections"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#smartAlbumSections{background:white;}"));
    auto *sections = new QVBoxLayout(header);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);

    auto *search = new FileFindAppBarBottom;
    search->setObjectName(QStringLiteral("smartAlbumSearch"));
    search->setFixedHeight(sizes.kToolbarBottomHeight);
    QPointer<SmartAlbumNested> self(this);
    search->onTap = [self] {
        // The search page can stay open longer than this view, so the callback it gets checks the
        // weak pointer again before refreshing.
        if (self && self->m_hooks.openSearch)
            self->m_hooks.openSearch(kSmartAlbumDir, [self] {
                if (self)
                    self->m_work.start(self->m_vmodel->doRefresh(true, SmartAlbumVModel::kActionSearch));
            });
    };
    sections->addWidget(search);
    QWidget *movement = buildFileMovementHeader(m_vmodel->fileMovement());
    sections->addWidget(movement);
    auto *categories = new QWidget;
    m_categoryColumn = new QVBoxLayout(categories);
    m_categoryColumn->setContentsMargins(0, 0, 0, 0);
    m_categoryColumn->setSpacing(0);
    sections->addWidget(categories);
    auto *divider = new QWidget;
    // Should the scaled height come out as 0 on a small screen, the line would vanish; the floor
    // keeps it at one pixel.
    divider->setFixedHeight(std::max(1, int(1_h)));
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(15_w, 0, 15_w, 0);
    dividerRow->addWidget(divider);
    sections->addLayout(dividerRow);
    auto *all = smartAlbumText(QStringLiteral("所有照片"), TextStyle{16, 700, 0xFF000000});
    all->setObjectName(QStringLiteral("smartAlbumAllPhotos"));
    all->setContentsMargins(15_w, 20_h, 15_h, 0);
    sections->addWidget(all);
    m_empty = new CommonEmptyWidget(QStringLiteral("暂时没有照片"), QStringLiteral("assets/images/ic_folder_empty.png"),
                                    QStringLiteral("您可将照片上传此文件夹，\n系统将为您智能分类"));
    m_empty->setObjectName(QStringLiteral("smartAlbumEmpty"));
    m_empty->hide();
    sections->addWidget(m_empty);
    // The move header grows and shrinks while a move runs; the row follows it.
    if (FileMovementNotifier *notifier = m_vmodel->fileMovement())
        connect(notifier, &FileMovementNotifier::changed, this, [this] { relayoutHeader(); });
    return header;
}

// Makes the first row as high as its widget. The header takes its new size first, then
// doItemsLayout makes the list ask the delegate's sizeHint again, which reads that header. It has
// to be called after each change to the header's content or width, or the row keeps its old
// height.
void SmartAlbumNested::relayoutHeader()
{
    const QModelIndex first = m_rows->index(0);
    // A header already in place is left alone, so repeated calls cost a new layout but no
    // reparenting.
    if (m_list->indexWidget(first) != m_header) {
        // The view deletes a widget it is given when its row goes: it gets it only while shown.
        m_header->setParent(nullptr);
        m_list->setIndexWidget(first, m_header);
    }
    m_header->show();
    m_header->adjustSize();
    m_list->doItemsLayout();
}

const QList<NasAlbum> &SmartAlbumNested::albums() const
{
    return m_vmodel->albums();
}

bool SmartAlbumNested::albumEmpty() const
{
    return m_vmodel->albumEmpty();
}

bool SmartAlbumNested::enableClassify() const
{
    return m_vmodel->enableClassify();
}

void SmartAlbumNested::didUpdateWidget(QString title, bool handleBack, bool refreshOnUpdate)
{
    m_title->setText(title);
    m_handleBack = handleBack;
    m_refreshOnUpdate = refreshOnUpdate;
    // Tests the flag that came with this update, so a refresh runs for each update that asks for
    // one.
    if (m_refreshOnUpdate)
        m_work.start(m_vmodel->doRefresh());
}

QCoro::Task<> SmartAlbumNested::doRefresh()
{
    return m_vmodel->doRefresh();
}

// Brings the whole view in line with the view model. It runs on every changed signal, so the
// costly parts, the selection bars and the categories, compare a key with the last one and return
// early when nothing they show has changed.
void SmartAlbumNested::rebuild()
{
    const bool select = m_vmodel->selectMode();
    // Must come before setCurrentWidget: it may replace m_selectionBar, and the stack has to
    // switch to the new widget.
    rebuildSelectionBars();
    m_barStack->setCurrentWidget(select ? m_selectionBar : m_appBar);
    m_bottomHolder->setFixedHeight(select ? int(70_h) : 0);
    m_refresh->setPullsEnabled(!select);
    m_addButton->setVisible(!select);
    // Having no photos counts as empty only once loading has finished, so the notice does not
    // flash up while the first listing is under way.
    const bool empty = m_vmodel->isEmpty() && m_vmodel->state() == RefreshState::finish;
    // isVisibleTo tells whether the notice would show if the header did. isVisible would be false
    // whenever the header itself is hidden and would report a change that did not happen.
    if (empty != m_empty->isVisibleTo(m_header)) {
        m_empty->setVisible(empty);
        relayoutHeader();
    }
    rebuildCategories();
    m_refresh->updateState();
    m_list->viewport()->update();
    placeAddButton();
    const bool loading = m_vmodel->state() == RefreshState::loading;
    // Fires on the step out of loading and not on every rebuild: the states loading, loading,
    // finish, finish emit once.
    if (m_wasLoading && !loading)
        emit albumsLoaded();
    m_wasLoading = loading;
}

void SmartAlbumNested::rebuildSelectionBars()
{
    // Both bars show the selection they were built from; the old ones go on the loop, since a
    // tap on one of them may be what changed the selection.
    const SelectionKey key{m_vmodel->selectMode(), m_vmodel->selectCount(), m_vmodel->allSelected(),
                           m_selector->currentState()};
    if (m_selectionFor == key)
        return;
    m_selectionFor = key;
    QWidget *selectionBar = m_selector->buildSelectionAppBar(fileLayoutSizes().toolbarHeight);
    // The new bar goes in at index 1 before the old one is taken out. removeWidget does not delete
    // the old bar, so it is hidden and freed separately below.
    m_barStack->insertWidget(1, selectionBar);
    m_barStack->removeWidget(m_selectionBar);
    m_selectionBar->hide();
    m_selectionBar->deleteLater();
    m_selectionBar = selectionBar;
    QWidget *bottomBar = m_selector->buildBottomNaviBar([](int) { return false; });
    // The item that held the old bar comes back to us to free.
    delete m_bottomHolder->layout()->replaceWidget(m_bottomBar, bottomBar);
    m_bottomBar->hide();
    m_bottomBar->deleteLater();
    m_bottomBar = bottomBar;
    m_bottomBar->show();
}

// Shows one of three things: a notice that sorting is in progress, a notice that no categories are
// left, or the grid of albums. The first two both mean an empty album list, and enableClassify,
// which listenPageChange sets, decides between them.
void SmartAlbumNested::rebuildCategories()
{
    using namespace WidgetStyle;
    const CategoryKey key{m_vmodel->albums(), m_vmodel->albumEmpty(), m_vmodel->enableClassify()};
    if (m_categoriesFor == key)
        return;
    m_categoriesFor = key;
    // takeAt hands over the layout item but not its widget, so both need freeing. The widget goes
    // through deleteLater because a tap on one of the covers may still be running.
    while (QLayoutItem *item = m_categoryColumn->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (key.albumEmpty) {
        if (key.enableClassify)
            m_categoryColumn->addWidget(buildNotice(QStringLiteral("assets/images/file/ic_smart_album_classify.gif"),
                                                    QSize(166_w, 100_h), QStringLiteral("正在为您智能分类，请稍后…"),
                                                    40_h, 0, QStringLiteral("smartAlbumClassify")));
        else
            m_categoryColumn->addWidget(buildNotice(QStringLiteral("assets/images/ic_file_empty.png"),
                                                    QSize(150_w, 150_w),
                                                    QStringLiteral("已手动删除所有分类，暂无可分类图片"), 85_h, 80_h,
                                                    QStringLiteral("smartAlbumEmptyAlbum")));
    } else {
        auto *header = smartAlbumText(QStringLiteral("智能分类"), TextStyle{16, 700, 0xFF000000});
        header->setObjectName(QStringLiteral("smartAlbumHeader"));
        header->setContentsMargins(15_w, 5_h, 15_h, 0);
        m_categoryColumn->addWidget(header);
        auto *grid = new QWidget;
        grid->setObjectName(QStringLiteral("smartAlbumGrid"));
        auto *cells = new QGridLayout(grid);
        cells->setContentsMargins(8_w, 8_h, 8_w, 20_h);
        cells->setHorizontalSpacing(0);
        cells->setVerticalSpacing(18_h);
        // Albums fill rows of three from the left: index 4 lands in row 1, column 1.
        for (int i = 0; i < key.albums.size(); ++i)
            cells->addWidget(buildAlbumItem(key.albums.at(i), i), i / 3, i % 3, Qt::AlignHCenter | Qt::AlignTop);
        // Equal stretch keeps the three columns the same width even when only one or two albums
        // exist.
        for (int c = 0; c < 3; ++c) cells->setColumnStretch(c, 1);
        m_categoryColumn->addWidget(grid);
    }
    // Notices and grid differ in height, so the header row has to be measured again.
    relayoutHeader();
}

QWidget *SmartAlbumNested::buildNotice(const QString &asset, QSize imageSize, const QString &message, int top,
                                       int bottom, const QString &name)
{
    auto *notice = new QWidget;
    notice->setObjectName(name);
    auto *column = new QVBoxLayout(notice);
    column->setContentsMargins(0, top, 0, bottom);
    column->setSpacing(0);
    column->addWidget(smartAlbumImage(asset, imageSize), 0, Qt::AlignHCenter);
    // The gap below the picture depends on the asset path: pictures with classify in their name
    // get 15_h, others 20_h. Renaming that asset would change the spacing.
    column->addSpacing(asset.contains(QStringLiteral("classify")) ? 15_h : 20_h);
    auto *label = smartAlbumText(message, WidgetStyle::TextStyle{14, 400, 0xFF666666});
    label->setAlignment(Qt::AlignHCenter);
    label->setContentsMargins(50_w, 0, 50_w, 0);
    column->addWidget(label);
    // The notice for running classification has a fixed total height, whatever its text needs; the
    // object name passed in selects it, so that name matters for layout too.
    if (name == QStringLiteral("smartAlbumClassify"))
        notice->setFixedHeight(225_h);
    return notice;
}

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
    // At a scale of 1 the cover is 106 and the picture 102, so bottomY is 4. The far mask sits at
    // (4, 0), the near one at (2, 2) and the picture at (0, 4), which fills the cover exactly.
    const int bottomY = cover->height() - picture.height();
    // Siblings created later are painted on top, so the order must stay far mask, near mask,
    // picture.
    QLabel *far = smartAlbumImage(QStringLiteral("assets/images/albums/ic_category_mask.png"), picture, cover);
    far->move(2 * step, bottomY - 2 * step);
    auto *fade = new QGraphicsOpacityEffect(far);
    fade->setOpacity(0.6);
    far->setGraphicsEffect(fade);
    smartAlbumImage(QStringLiteral("assets/images/albums/ic_category_mask.png"), picture, cover)
        ->move(step, bottomY - step);
    smartAlbumImage(album.categoryPath(), picture, cover)->move(0, bottomY);
    QPointer<SmartAlbumNested> self(this);
    // Keeps the position and not the album; handleAlbumItemClick checks it against the album list
    // as it is at the time of the tap.
    cover->onTap = [self, position] {
        if (self)
            self->m_work.start(self->handleAlbumItemClick(position));
    };
    column->addWidget(cover, 0, Qt::AlignHCenter);
    column->addSpacing(4_h);

    auto *caption = new QWidget;
    caption->setFixedWidth(106_w);
    auto *row = new QHBoxLayout(caption);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *name = smartAlbumText(album.filename.value_or(QString()), TextStyle{16, 400, 0xFF222222});
    name->setObjectName(QStringLiteral("albumName"));
    row->addWidget(name);
    auto *count =
        smartAlbumText(QStringLiteral("（%1）").arg(album.filecount.value_or(0)), TextStyle{14, 400, 0xFFAFB3BF});
    count->setObjectName(QStringLiteral("albumCount"));
    row->addWidget(count);
    row->addStretch(1);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    return cell;
}

// A new width can wrap the header's texts differently and so change its height, which is why the
// first row is laid out again along with the button.
void SmartAlbumNested::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
    relayoutHeader();
}

void SmartAlbumNested::placeAddButton()
{
    if (!m_addButton || !m_refresh)
        return;
    FileListBottomMx::placeAddButton(m_addButton, m_refresh);
}

// A running listing counts as one load however many photos it brings: with a listing and 4
// thumbnails open the result is 5.
int SmartAlbumNested::loadsPending() const
{
    return (m_refresh->listingPending() ? 1 : 0) + m_delegate->thumbnails()->pendingLoads();
}

// Takes a photo number, not a view row. In selection mode a tap flips the photo's mark; otherwise
// it opens the photo. A number with no entry is ignored.
void SmartAlbumNested::tapRow(int photo)
{
    const std::optional<SelectItem<NasFile>> entry = m_vmodel->getItem(photo);
    if (!entry)
        return;
    if (m_vmodel->selectMode()) {
        m_vmodel->setItemSelect(photo, !entry->selected);
        return;
    }
    m_work.start(openPhoto(entry->item));
}

// Starts selection mode with the held photo already marked. Once the mode is on, further long
// presses do nothing and taps do the marking.
void SmartAlbumNested::longPressRow(int photo)
{
    if (m_vmodel->selectMode() || !m_vmodel->getItem(photo))
        return;
    m_vmodel->setItemSelect(photo, true);
    m_vmodel->setSelectMode(true);
}

void SmartAlbumNested::exitSelectMode()
{
    m_vmodel->setSelectMode(false);
}

QCoro::Task<> SmartAlbumNested::openPhoto(NasFile file)
{
    // Only images open here; the gallery pages through the images of the list.
    if (!FileSelectorMixin::isPhoto(file))
        co_return;
    QPointer<SmartAlbumVModel> vm(m_vmodel);
    // Captures the view model weakly and not this view, so the gallery may call it after the page
    // has closed.
    const std::function<void()> reload = [vm] {
        if (!vm)
            return;
        CustomLoading::show();
        vm->work().start(vm->doRefresh());
    };
    QCoro::Task<> opening = handleItemClick(m_vmodel->login(), file, m_vmodel->fileItems(), reload);
    co_await std::move(opening);
}

// Works on the bottom edge of a row. With rows of 70 and 600 visible, index 7 ends at 560 and
// gives 0; index 9 ends at 700, so a current offset of 100 gives 100 + (700 - 600) = 200.
int SmartAlbumNested::calculateItemScrollOffset(int visibleHeight, int currentOffset, int index, int rowHeight)
{
    const int bottom = index * rowHeight + rowHeight;
    if (bottom <= visibleHeight)
        return 0;
    return currentOffset + (bottom - visibleHeight);
}

QCoro::Task<> SmartAlbumNested::handleAlbumItemClick(int position)
{
    // The position was fixed when the cover was built, so it is checked against the current albums
    // before use.
    if (position < 0 || position >= m_vmodel->albums().size() || !m_fileList)
        co_return;
    QPointer<SmartAlbumNested> self(this);
    QPointer<FileListVModel> fileList = m_fileList;
    // The path is copied out before the first suspension, since a refresh may replace the album
    // list while the folder is being entered.
    const QString target = m_vmodel->albums().at(position).intactPath().value_or(QString());
    QCoro::Task<DirEnterResult> entering = fileList->enter2Directory(target);
    const DirEnterResult result = co_await std::move(entering);
    // Either object can be destroyed during the wait; past this point the file list is refreshed
    // or this view's locale is read.
    if (!self || !fileList)
        co_return;
    switch (result.code) {
        case DirEnterCode::entered:
            CustomLoading::show();
            co_await fileList->doRefresh(true);
            break;
        default:
            FilePageEx::showDirEnterFailure(result.code, locale());
            break;
    }
}

void SmartAlbumNested::listenPageChange(const std::optional<QString> &from, const std::optional<QString> &to)
{
    filePrint(QStringLiteral("Change file path from ") + from.value_or(QString()) + QStringLiteral(" to ") +
              to.value_or(QString()));
    // Without smart album support the classify flag is left as it was.
    if (!m_vmodel->supportSmartAlbum())
        return;
    // Back from an album folder: an empty category list then means the user deleted them all.
    m_vmodel->setEnableClassify(!(isSmartAlbumRootDIR(to) && isSmartAlbumSubDIR(from)));
}

QCoro::Task<> SmartAlbumNested::exitSmartAlbum()
{
    QPointer<SmartAlbumNested> self(this);
    QPointer<FileListVModel> fileList = m_fileList;
    if (!fileList)
        co_return;
    QCoro::Task<bool> leaving = fileList->exit2Previous(kSmartAlbumDir);
    const bool left = co_await std::move(leaving);
    // Leaving the last level removes this view with its page: read the hooks first.
    const std::function<void()> close = self ? m_hooks.close : std::function<void()>();
    // The page closes only when the step back worked and no folder level is left. With levels
    // remaining, the page stays open.
    if (left && fileList && fileList->isHierarchyEmpty() && close)
        close();
}

// Answers whether the page may close. In selection mode a back press only ends the selection and
// the page stays; the next one leaves a folder level. Without a file list there is no level to
// leave, so the answer is true. Closing is left to the caller: unlike exitSmartAlbum, this does
// not run the close hook.
QCoro::Task<bool> SmartAlbumNested::handlePop()
{
    if (m_vmodel->selectMode()) {
        exitSelectMode();
        co_return false;
    }
    QPointer<FileListVModel> fileList = m_fileList;
    if (!fileList)
        co_return true;
    QCoro::Task<bool> leaving = fileList->exit2Previous(kSmartAlbumDir);
    const bool left = co_await std::move(leaving);
    // The file list is checked again because it may have been destroyed during the wait; the
    // answer is then false.
    co_return left &&fileList && fileList->isHierarchyEmpty();
}
