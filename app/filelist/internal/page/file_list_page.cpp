/*
 * Builds the folder browser page and keeps its widgets in step with one view model. The
 * constructor wires helper objects through callbacks, stacks title bar, list and bottom bar into a
 * scaffold, and connects changed() to rebuild(), which derives titles, menus, visibility and the
 * smart-album view from the model's current state. Opening a folder saves the scroll offset,
 * enters through the view model, raises the level count and reloads; the back paths undo this one
 * folder at a time. Waits are started in m_work, and code that touches the page after one checks a
 * QPointer first.
 */
#include "filelist/internal/page/file_list_page.h"

#include "filelist/internal/page/file_refresh_list.h"
#include "filelist/internal/page/mixin/file_item_build_mx.h"
#include <list_kit/file_transfers.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_selection.h>
#include <list_kit/list_rows.h>
#include <list_kit/navigation.h>
#include <widget/button/tap_area.h>
#include <list_kit/file_movement.h>
#include "filelist/internal/page/mixin/file_list_model.h"
#include "filelist/internal/page/mixin/file_menu_mx.h"
#include "filelist/internal/page/mixin/folder_back_step.h"
#include "filelist/route_page_mx.h"

#include "filelist/internal/widget/file_find_app_bar_bottom.h"
#include "filelist/internal/widget/folder_title_bar.h"
#include "filelist/internal/widget/smart_album_nested.h"
#include <upload/upload_manager.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_movement_notifier.h>

#include <core/config/config.h>
#include <core/logger/log.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_host.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/page/back_button_widget.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/pull_to_refresh_view.h>
#include <widget/widget_style.h>
#include <core/generated/l10n.h>
#include <login/repository/auth_repository.h>
#include <login/repository/login_account_flags.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Log tag for the back arrow, the host's pop and the route-pop data.
const QString kFileOp = QStringLiteral("fileOp");

}  // namespace

// The type is complete only in this file, so the page's constructor and destructor, which create
// and delete it through unique_ptr, have to stay here.
struct FileListPage::Levels
{
    RoutePageMx mx;
};

// Members are initialised in their declaration order. m_links must therefore stay declared before
// m_vmodel and m_levels, which read it; the links parameter itself has already been moved from by
// then.
FileListPage::FileListPage(LoginState *login, QString title, QString initRootPath, QVariant arguments, Links links,
                           QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_links(std::move(links))
    , m_vmodel(new FileListVModel(initRootPath, login, m_links.movement.data(), this))
    , m_levels(std::make_unique<Levels>(Levels{RoutePageMx(QStringLiteral("/filelist"), m_links.reportLevels)}))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("fileListPage"));
    m_vmodel->setAccountSource(accountFlagsSourceOf(login));
    // A QWidget subclass paints a style sheet background only with this attribute. The id selector
    // below keeps the white from applying to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#fileListPage{background:white;}"));
    const FileLayoutSizes &sizes = fileLayoutSizes();

    m_uploadListen =
        std::make_unique<FileUploadListenMixin>(m_links.uploads.data(), FileUploadListenMixin::hostOf(m_vmodel));
    m_uploadListen->listenUpload();

    // Start-up in the order of the mixins: route-pop subscription, rows, then the found item.
    m_routePop.initState(this, [this](const QVariant &data) { onRoutePopListen(data); });

    FileItemBuildMx::Host itemHost;
    itemHost.handleNasFileClick = [this](const NasFile &file) { m_work.start(handleNasFileClick(file)); };
    itemHost.increase = [this] { m_levels->mx.increase(); };
    itemHost.retrievePos = [this](int offset) { m_offsets.retrievePos(offset); };
    // m_blink is created further down, so an interaction reported before that finds null and is
    // ignored.
    itemHost.onInteraction = [this] {
        if (m_blink)
            m_blink->resetAll();
    };
    m_items = new FileItemBuildMx(m_vmodel, itemHost, this);
    QListView *list = m_items->listView();
    m_offsets.setScrollBar(list->verticalScrollBar());

    // The pinned search field sits above the list view here, not inside it.
    m_blink = FindItemBlinkMx::forListView(m_vmodel, list, sizes.kListTileHeight, this);
    // The lambda uses m_blink without a null check, so it may be installed only after m_blink has
    // been created.
    m_items->delegate()->setRowColor([this](int row) -> std::optional<QColor> { return m_blink->rowColor(row); });
    m_blink->initState(arguments);

    FileSelectorMixin::Host selectHost;
    selectHost.vmodel = m_vmodel;
    selectHost.window = ModuleWindow::get();
    selectHost.exitSelectMode = [this] { exitSelectMode(); };
    selectHost.openTransferSelector = m_links.openTransferSelector;
    // Answers whether the current selection contains the root of the public space. The rows are
    // read afresh at each call, so nothing has to be kept in step with the selection.
    selectHost.selectShareSpace = [this] {
        if (!FileBaseVModel::supportShareSpace())
            return false;
        for (const auto &entry : m_vmodel->fileItems())
            if (entry.selected && entry.item.isPublicSpaceRootDIR())
                return true;
        return false;
    };
    selectHost.selectSmartAlbum = [this] {
        if (!m_vmodel->supportSmartAlbum())
            return false;
        for (const auto &entry : m_vmodel->fileItems())
            if (entry.selected && entry.item.isSmartAlbumRootDIR())
                return true;
        return false;
    };
    m_selector = new FileSelectorMixin(selectHost, this);

    // Without a current navigator the push is dropped silently.
    const auto pushNamed = [](const QString &route, const QVariant &args) {
        if (kit::Navigator *navigator = Global::navigatorKey().currentState())
            navigator->pushNamed(route, args);
    };
    FileListBottomMx::Host bottomHost;
    bottomHost.vmodel = m_vmodel;
    // Passed as a function, so the window is looked up when it is asked for, whereas the
    // selector's window above is fixed at construction.
    bottomHost.window = [] { return ModuleWindow::get(); };
    bottomHost.pushNamed = pushNamed;
    bottomHost.openCloudReviewList = m_links.openCloudReviewList;
    m_bottom = new FileListBottomMx(bottomHost, this);

    FileMenuMx::Host menuHost;
    menuHost.vmodel = m_vmodel;
    menuHost.window = [] { return ModuleWindow::get(); };
    menuHost.startAnimate = [this] { m_items->startAnimate(); };
    menuHost.increase = [this] { m_levels->mx.increase(); };
    menuHost.pushNamed = [pushNamed](const QString &route) { pushNamed(route, {}); };
    menuHost.logout = m_links.logout;
    menuHost.openSettings = m_links.openSettings;
    menuHost.openCloudPrint = m_links.openCloudPrint;
    menuHost.openCopyRecords = [this](FileMenuMx::CopyRecords target) {
        // The conditional picks openCloneList for every target but cameraRecordings, so none picks
        // it too. The test for none below is what keeps a list from opening in that case.
        const auto &open = target == FileMenuMx::CopyRecords::cameraRecordings ? m_links.openRemoteTransferList
                                                                               : m_links.openCloneList;
        if (target != FileMenuMx::CopyRecords::none && open)
            open();
    };
    m_menus = new FileMenuMx(menuHost, this);

    // Title bar.
    m_appBar = new QWidget;
    m_appBar->setObjectName(QStringLiteral("fileListAppBar"));
    m_appBar->setFixedHeight(sizes.toolbarHeight);
    auto *barRow = new QHBoxLayout(m_appBar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    m_titleStack = new QStackedWidget;
    m_titleStack->setObjectName(QStringLiteral("fileListTitle"));
    auto *folderTitle = new QWidget;
    auto *folderRow = new QHBoxLayout(folderTitle);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(0);
    TapArea *back = FolderTitleBar::buildBackButton(QStringLiteral("appbarFolderBack"));
    // Leaves one folder, and pops the route only if that step succeeded and emptied the hierarchy.
    // The answer can come after the page is gone, hence the guarded pointer.
    back->onTap = [this] {
        Log::shared().info(kFileOp, QStringLiteral("handle appbar.back.click"));
        QPointer<FileListPage> self(this);
        m_work.start(handleExitDir(m_vmodel->directory().value_or(kRootDir)), [self](bool left) {
            if (self && left && self->m_vmodel->isHierarchyEmpty())
                self->popRoute();
        });
    };
    folderRow->addWidget(back);
    m_folderName = FolderTitleBar::buildFolderName(QStringLiteral("fileListFolderName"));
    folderRow->addWidget(m_folderName, 1);
    // Has to be the first widget in the stack, because rebuildTitle() selects it by index 0. The
    // root title is added later and selected by its pointer.
    m_titleStack->addWidget(folderTitle);
    barRow->addWidget(m_titleStack, 1);
    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("fileListActions"));
    m_actions->setFixedHeight(sizes.toolbarHeight);
    barRow->addWidget(m_actions);

    // The selection bars are built by rebuildSelectionBars(), from the selection as it stands.
    m_selectionBar = new QWidget;

    // The list under its pinned search field and, while a move runs, the move's progress.
    m_searchBar = buildSearchBar();
    m_searchBar->setFixedHeight(sizes.kToolbarBottomHeight);
    m_movementHeader = buildFileMovementHeader(m_vmodel->fileMovement());
    m_stickHeader = new QWidget;
    auto *stickColumn = new QVBoxLayout(m_stickHeader);
    stickColumn->setContentsMargins(0, 0, 0, 0);
    stickColumn->setSpacing(0);
    stickColumn->addWidget(m_searchBar);
    stickColumn->addWidget(m_movementHeader);
    m_refreshModel = std::make_unique<FileListRefreshModel>(m_vmodel, m_items->model());
    RefreshStateBuilder stateBuilder = [this](QWidget *, RefreshState state) -> QWidget * {
        // Both states can mean an album folder without photos, so both get the same view.
        if (state == RefreshState::empty || state == RefreshState::finish) {
            if (m_vmodel->underSmartSubAlbum())
                return new CommonEmptyWidget(QStringLiteral("暂时没有照片"),
                                             QStringLiteral("assets/images/ic_folder_empty.png"));
        }
        // Null makes the refresh list fall back to its standard view for the state.
        return nullptr;
    };
    m_refresh = new FileRefreshList(m_refreshModel.get(), list, m_stickHeader, stateBuilder);
    m_refresh->setStyleSheet(QStringLiteral("background:white;"));
    // The pulls take the drag's moves, so the rows learn from them that the press is no tap.
    connect(m_refresh->pullView(), &PullToRefreshView::dragStarted, m_items, &FileItemBuildMx::cancelPress);

    m_bottomHolder = new QWidget;
    m_bottomHolder->setObjectName(QStringLiteral("fileListBottomBar"));
    auto *bottomColumn = new QVBoxLayout(m_bottomHolder);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    m_bottomBar = new QWidget;
    bottomColumn->addWidget(m_bottomBar, 0, Qt::AlignTop);
    m_bottomHolder->setFixedHeight(0);
    // The bar's height runs against v: at v = 1 it is hidden, at v = 0 it has the full 70_h.
    // Adding 0.5 before the cast rounds to the nearest pixel: if 70_h is 70, v = 0.25 gives 52.5 +
    // 0.5, so 53.
    connect(m_items, &FileItemBuildMx::animChanged, this,
            [this](double v) { m_bottomHolder->setFixedHeight(int((1.0 - v) * 70_h + 0.5)); });

    // The page body: this scaffold, and the smart-album view in front of it at that folder.
    m_scaffold = new QWidget;
    m_scaffold->setObjectName(QStringLiteral("fileListScaffold"));
    auto *column = new QVBoxLayout(m_scaffold);
    // Kept because rebuildSelectionBars() needs the layout in which the selection bar stands.
    m_column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_appBar);
    column->addWidget(m_selectionBar);
    column->addWidget(m_refresh, 1);
    column->addWidget(m_bottomHolder);
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("fileListBody"));
    m_body->addWidget(m_scaffold);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_body);

    // The button is a child of the page and is not added to its layouts, so it can float over the
    // list. placeAddButton() has to position it after each resize and rebuild.
    m_addButton = FileListBottomMx::buildAddButton(this, QStringLiteral("fileListAdd"), m_vmodel,
                                                   [this] { m_bottom->showTransferDialog(); });

    connect(m_vmodel, &FileBaseVModel::changed, this, [this] { rebuild(); });
    // Sets titles, menus and visibility once by hand, since changed() has not reached this page
    // yet.
    rebuild(false);
}

// The helpers can still be used here, because QWidget deletes its child objects only after this
// body has run and the members are destroyed.
FileListPage::~FileListPage()
{
    // Clean-up in the mixins' order: highlight, rows' animation, route-pop subscription.
    m_blink->dispose();
    m_items->controller().stop();
    m_routePop.dispose();
    m_uploadListen->cancelListenUpload();
}

SmartAlbumNested *FileListPage::smartAlbum() const
{
    return m_smartAlbum;
}

int FileListPage::levelCount() const
{
    return m_levels->mx.count();
}

void FileListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Reached from resizeEvent() as well as rebuild(), so it does nothing until both the button and
// the list exist.
void FileListPage::placeAddButton()
{
    if (!m_addButton || !m_refresh)
        return;
    FileListBottomMx::placeAddButton(m_addButton, m_refresh);
}

// False inside an album folder and under the backup directory. rebuild() then hides the add
// button, and rebuildActions() leaves the title bar without menus.
bool FileListPage::canEditable() const
{
    return !m_vmodel->underSmartSubAlbum() && !m_vmodel->underBackupDIR();
}

// Height of the pinned header, matching what rebuild() shows: 0 in select mode, where the header
// is hidden, otherwise the search field plus the progress of a running move. With a field of 50
// and a movement height of 47.6 the result is 48 + 50 = 98.
int FileListPage::stickHeaderHRT() const
{
    if (m_vmodel->selectMode())
        return 0;
    if (m_vmodel->isMoving())
        return int(std::lround(m_vmodel->fileMovement()->movementHeight())) + fileLayoutSizes().kToolbarBottomHeight;
    return fileLayoutSizes().kToolbarBottomHeight;
}

// Chooses between three titles: with the host's earlier answer if there is one, without a back
// button if there is no host, and otherwise with a widget that waits for the host. That answer is
// stored in m_showBackButton when it arrives, provided the page still exists.
QWidget *FileListPage::buildRootTitle()
{
    using namespace WidgetStyle;
    auto *label = new QLabel(m_title);
    label->setObjectName(QStringLiteral("fileListRootTitle"));
    TextStyle{20, 700, 0xFF222222}.apply(label);
    if (m_showBackButton)
        return new BackButtonWidget(label, *m_showBackButton);
    ModuleHost *host = ModuleHost::current();
    if (!host)
        return new BackButtonWidget(label, false);
    QPointer<FileListPage> self(this);
    // Asked once per page: the root title is built once and kept.
    return new BackButtonFutureWidget(label, host->requestBackButtonValue(), [self](bool show) {
        if (self)
            self->m_showBackButton = show;
    });
}

QWidget *FileListPage::buildSearchBar()
{
    auto *field = new FileFindAppBarBottom;
    field->setObjectName(QStringLiteral("fileSearchBar"));
    // The directory is read at the tap, so the search starts in the folder open at that moment, or
    // in the root if none is set. The folder is listed again once the search page has closed.
    field->onTap = [this] { openSearch(m_vmodel->directory().value_or(kRootDir), [this] { refreshFolder(); }); };
    return field;
}

// Pushes the search route and runs onReturn after it has been popped. Without a navigator, or with
// the id 0, which is taken as no page pushed, onReturn is not called. The smart-album view uses
// this method too, through its hook.
void FileListPage::openSearch(const QString &directory, std::function<void()> onReturn)
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    if (!navigator)
        return;
    const int id =
        navigator->pushNamed(QStringLiteral("/file/find"), QVariantMap{{QStringLiteral("directory"), directory}});
    if (id == 0)
        return;
    QPointer<FileListPage> self(this);
    m_work.start(navigator->waitForPop(id), [self, onReturn](const QVariant &) {
        if (self && onReturn)
            onReturn();
    });
}

void FileListPage::refreshFolder()
{
    // The refresh runs in the view model's own work scope, not in the page's m_work.
    m_vmodel->work().start(m_vmodel->doRefresh(true));
}

// Pops only while this page is the navigator's current widget. Callers can arrive here after a
// wait, and by then another page may be on top, which must not be popped in its place.
void FileListPage::popRoute()
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    if (navigator && navigator->currentWidget() == this)
        navigator->pop();
}

// Brings all widgets in line with the view model. It runs on every change, so each step has to be
// repeatable; the costlier ones compare with what they built last.
void FileListPage::rebuild(bool fromModel)
{
    // The condition may hold over several rebuilds. checkCapacity() returns at once while a read
    // is running or after one has been dealt with.
    if (m_vmodel->capacityCheckPending())
        m_work.start(checkCapacity());
    const bool select = m_vmodel->selectMode();
    rebuildSelectionBars();
    m_appBar->setVisible(!select);
    m_selectionBar->setVisible(select);
    m_stickHeader->setVisible(!select);
    m_refresh->setPullsEnabled(!select);
    // Must run before the next line, since it decides which widget is in front in m_body and the
    // add button may show only over the scaffold.
    rebuildSmartAlbum();
    m_addButton->setVisible(!select && canEditable() && m_body->currentWidget() == m_scaffold);
    rebuildTitle();
    rebuildActions();
    // Each list build in the initial state schedules a first load: the list's own first build
    // is the only one before the model has changed.
    // The empty view depends on the folder (a smart-album folder has its own).
    const std::optional<QString> folder = m_vmodel->directory();
    // Compared as optionals, so having no folder differs from having an empty path.
    if (folder != m_stateViewFolder) {
        m_stateViewFolder = folder;
        m_refresh->resetStateView();
    }
    if (fromModel)
        m_refresh->updateState();
    placeAddButton();
    // Fires once per page, at the first state that is neither init nor loading, so a failed
    // listing counts as well. The property is set before the signal, so slots already see it, and
    // code that looks later can still learn of it.
    if (!m_firstListingShown && m_vmodel->state() != RefreshState::init && m_vmodel->state() != RefreshState::loading) {
        m_firstListingShown = true;
        setProperty("firstListingShown", true);
        emit firstListingShown();
    }
}

void FileListPage::rebuildSelectionBars()
{
    m_selectionBars.rebuild(*m_selector, m_vmodel->selectCount(), m_vmodel->allSelected(),
                            fileLayoutSizes().toolbarHeight, m_column, m_selectionBar, m_bottomHolder->layout(),
                            m_bottomBar);
}

// Handles three positions. At the smart-album root the view is created or updated and put in
// front; in an album folder below it the view stays alive behind the scaffold, whose list shows
// the photos; anywhere else the view is removed.
void FileListPage::rebuildSmartAlbum()
{
    // The view model answers false for both while the feature is off or in the area "500000".
    const bool root = m_vmodel->underSmartAlbum();
    if (!root && !m_vmodel->underSmartSubAlbum()) {
        if (m_smartAlbum) {
            m_body->setCurrentWidget(m_scaffold);
            // QStackedWidget does not delete a widget it removes. Deletion is deferred because the
            // view's own code may still be running, and the pointer is cleared at once so that
            // later checks do not find the dying view.
            m_body->removeWidget(m_smartAlbum);
            m_smartAlbum->deleteLater();
            m_smartAlbum = nullptr;
        }
        return;
    }
    const QString title = extractFilename(m_vmodel->directory()).value_or(QString());
    if (!m_smartAlbum) {
        SmartAlbumNested::Hooks hooks;
        QPointer<FileListPage> self(this);
        hooks.close = [self] {
            if (self)
                self->popRoute();
        };
        hooks.openSearch = [self](const QString &directory, std::function<void()> onReturn) {
            if (self)
                self->openSearch(directory, std::move(onReturn));
        };
        hooks.openTransferSelector = m_links.openTransferSelector;
        hooks.uploads = m_links.uploads;
        m_smartAlbum = new SmartAlbumNested(m_vmodel, title, root, root, hooks);
        m_body->addWidget(m_smartAlbum);
    } else {
        // Kept alive while an album folder is open; rebuilt with the root's flags on return.
        m_smartAlbum->didUpdateWidget(title, root, root);
    }
    m_body->setCurrentWidget(root ? static_cast<QWidget *>(m_smartAlbum) : m_scaffold);
}

void FileListPage::rebuildTitle()
{
    const std::optional<QString> directory = m_vmodel->directory();
    if (!directory || *directory == kRootDir) {
        if (!m_rootTitle) {
            m_rootTitle = buildRootTitle();
            m_titleStack->addWidget(m_rootTitle);
        }
        m_titleStack->setCurrentWidget(m_rootTitle);
        return;
    }
    // The name is cut to the stack's width less 45_w, but never to less than 40, which covers a
    // stack that is still very narrow. If 45_w is 45, a width of 300 leaves 255, and a width of 60
    // leaves 40 instead of 15. The tooltip carries the full name.
    m_folderName->setText(
        QFontMetrics(m_folderName->font())
            .elidedText(lastDirSegment(directory), Qt::ElideRight, std::max(40, m_titleStack->width() - 45_w)));
    m_folderName->setToolTip(lastDirSegment(directory));
    m_titleStack->setCurrentIndex(0);
}

void FileListPage::rebuildActions()
{
    // The menus depend on the folder and on whether it can be edited, so both go into the key: an
    // editable "/photos" gives "/photos|e". An unchanged key keeps the existing buttons; as
    // m_actionsFor starts unset, the first call builds even for an empty key.
    const QString key = m_vmodel->directory().value_or(QString()) + (canEditable() ? QStringLiteral("|e") : QString());
    if (m_actionsFor == key)
        return;
    m_actionsFor = key;
    // A widget can hold only one layout, so the old one must go before the new row is created.
    // Deleting a layout leaves its widgets alive, so they are removed separately, and deferred
    // because one of them may be handling the tap that led here.
    delete m_actions->layout();
    for (QWidget *child : m_actions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) child->deleteLater();
    auto *row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!canEditable())
        return;
    for (QWidget *w : m_menus->buildFileTransportMenu()) row->addWidget(w);
    for (QWidget *w : m_menus->buildTransferMenu()) row->addWidget(w);
    auto *more = new TapArea;
    more->setObjectName(QStringLiteral("menuMore"));
    more->setCursor(Qt::PointingHandCursor);
    more->setFixedSize(30_w, 30_w);
    auto *image = new QLabel(more);
    image->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_menu_more.png")).pixmap(QSize(30_w, 30_w)));
    image->setGeometry(0, 0, 30_w, 30_w);
    // Lets clicks pass through the picture to the tap area beneath it.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    more->onTap = [this] { m_menus->handleMenuMoreClick(); };
    row->addWidget(more);
    row->addSpacing(15_w);
}

// Reads the capacity and opens a warning if the view model finds one due. A finished read sets
// hasPop even without a warning, which ends the checks; a read without a result leaves it unset,
// so a later rebuild can try again.
QCoro::Task<> FileListPage::checkCapacity()
{
    // One read at a time: a rebuild while it runs must not open a second warning.
    if (m_capacityRunning || m_vmodel->hasPop())
        co_return;
    m_capacityRunning = true;
    QPointer<FileListPage> self(this);
    const std::optional<CapacityState> capacity = co_await m_vmodel->fetchCapacityState();
    if (!self)
        co_return;
    m_capacityRunning = false;
    // hasPop is tested a second time because it may have been set during the wait.
    if (!capacity || m_vmodel->hasPop())
        co_return;
    Log::shared().info(QStringLiteral("fileModule"),
                       QStringLiteral("current volume-state: ") +
                           QStringLiteral("{total: %1, used: %2}").arg(capacity->total).arg(capacity->used));
    if (const std::optional<CapacityWarning> warning = FileListVModel::capacityWarning(*capacity)) {
        DialogRoute::open(new CommonAlertWidget(warning->title, warning->text, QStringLiteral("知道了")),
                          DialogRoute::Options{}, ModuleWindow::get());
        emit capacityWarningShown(warning->title);
    }
    m_vmodel->setHasPop(true);
}

// Opens a folder inside the page or hands a file to handleItemClick(). The file is taken by value,
// because the coroutine can outlive the caller's row.
QCoro::Task<> FileListPage::handleNasFileClick(NasFile file)
{
    QPointer<FileListPage> self(this);
    QPointer<FileListVModel> vmodel = m_vmodel;
    if (file.path == kRootDir) {
        co_await vmodel->tryDismissSmartGuide();
        if (!self)
            co_return;
    }
    // An unset isFile is treated as a folder. Only FolderOpen::enter goes on below; the other two
    // outcomes end the click here.
    if (!file.isFile.value_or(false)) {
        switch (vmodel->folderOpen(file)) {
            case FolderOpen::suspended:
                showToast(QStringLiteral("停机中，不支持打开文件夹"));
                co_return;
            case FolderOpen::shareSpace:
                if (m_links.openShareSpace)
                    m_links.openShareSpace();
                co_return;
            case FolderOpen::enter:
                break;
        }
        // Has to happen before entering, while directory() still names the folder being left; the
        // offset would otherwise be stored under the new folder.
        m_offsets.saveOffset(vmodel->directory());
        const QString target = file.intactPath().value_or(QString());
        QCoro::Task<DirEnterResult> entering = vmodel->enter2Directory(target);
        const DirEnterResult result = co_await std::move(entering);
        if (!self)
            co_return;
        switch (result.code) {
            case DirEnterCode::entered:
                CustomLoading::show();
                // The level is raised only after a successful entry, so a refused folder adds no
                // back step. The list view is shared by all folders, hence the scroll bar is reset
                // before the new rows load.
                m_levels->mx.increase();
                m_items->listView()->verticalScrollBar()->setValue(0);
                co_await vmodel->doRefresh(true);
                break;
            case DirEnterCode::smartAlbumRoot:
                vmodel->updateState();
                break;
            default:
                FilePageEx::showDirEnterFailure(result.code, locale());
                break;
        }
        co_return;
    }
    // Captures the guarded view model and not the page, so a late call does nothing once the model
    // is gone.
    std::function<void()> reload = [vmodel] {
        if (!vmodel)
            return;
        CustomLoading::show();
        vmodel->work().start(vmodel->doRefresh(true));
    };
    QCoro::Task<> opening = handleItemClick(vmodel->login(), file, vmodel->fileItems(), std::move(reload));
    co_await std::move(opening);
}

// Leaves the given folder and tidies up after it. Going from "/a/b" to "/a" drops the offset saved
// for "/a/b" and scrolls back to the one saved for "/a". Nothing is restored when the hierarchy
// has become empty, as no folder is left to show.
QCoro::Task<bool> FileListPage::handleExitDir(QString path)
{
    QPointer<FileListPage> self(this);
    const bool left = co_await m_vmodel->exit2Previous(path);
    if (!self)
        co_return left;
    m_levels->mx.decrease();
    m_offsets.removeOffset(path);
    if (!m_vmodel->isHierarchyEmpty())
        m_offsets.restoreScrollOffset(m_vmodel->directory().value_or(kRootDir));
    co_return left;
}

// Uses up one back step on the topmost thing open: smart album, loading overlay, select mode, then
// folder. The order matters, since a later case must not act while an earlier one still covers it.
// True comes back only when the page itself may close.
QCoro::Task<bool> FileListPage::handleWindowPop()
{
    // If handleBack() declines, the step falls through to the cases below.
    if (m_smartAlbum && m_body->currentWidget() == m_smartAlbum && m_smartAlbum->handleBack()) {
        QCoro::Task<bool> popping = m_smartAlbum->handlePop();
        const bool close = co_await std::move(popping);
        co_return close;
    }
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        co_return false;
    }
    if (m_vmodel->selectMode()) {
        exitSelectMode();
        co_return false;
    }
    const QString path = m_vmodel->directory().value_or(kRootDir);
    if (path == kRootDir) {
        if (m_links.closeUploader)
            m_links.closeUploader();
        co_return true;
    }
    QPointer<FileListPage> self(this);
    const FolderBackStep::Outcome step =
        co_await FolderBackStep::run(QPointer<QWidget>(this), m_vmodel, path, &m_levels->mx, &m_offsets, kRootDir);
    // Leaving an inner folder, or a step that did not go through, keeps the page open; only
    // leaving the last folder closes it.
    if (!self || step != FolderBackStep::Outcome::leftLast)
        co_return false;
    if (m_links.closeUploader)
        m_links.closeUploader();
    co_return true;
}

void FileListPage::execPop()
{
    Log::shared().info(kFileOp, QStringLiteral("exec preview page pop ~"));
    m_work.start(handleWindowPop());
}

// Select mode counts as an inner level, which is given back here. The decrease is unconditional,
// so call this only while select mode is on, or the host's count drops by one too many.
void FileListPage::exitSelectMode()
{
    m_items->reverseAnimate();
    m_vmodel->setSelectMode(false);
    m_levels->mx.decrease();
}

void FileListPage::onRoutePopListen(const QVariant &data)
{
    Log::shared().info(kFileOp, QStringLiteral("receive popData: ") + data.toString());
}

// With 3 row loads and 2 album loads running this gives 5 while the album is in front, and 3
// otherwise.
int FileListPage::thumbnailsPending() const
{
    const int rows = m_items ? m_items->delegate()->thumbnails()->pendingLoads() : 0;
    // In front of the list, the smart album's own loads count.
    if (m_smartAlbum && m_body->currentWidget() == m_smartAlbum)
        return rows + m_smartAlbum->loadsPending();
    return rows;
}
