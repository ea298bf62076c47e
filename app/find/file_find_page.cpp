/*
 * Shows a file search with a search bar on top and either a hint or the list of hits below. The
 * controller holds the key, state, hits and marks; its changed() signal leads to rebuild(), which
 * brings bars, rows and body in line. The list uses one of two delegates, chosen once in the
 * constructor, so geometry, thumbnails and taps branch on m_sharedRows. Mouse input is sorted in
 * eventFilter() into row taps, location taps, panel taps and long presses. When a folder opened
 * from a hit closes, the search runs again unless the answer was false.
 */
#include "find/file_find_page.h"

#include "find/internal/file_find_item_delegate.h"
#include "find/internal/file_find_rows.h"
#include "find/internal/file_find_text_search_widget.h"

#include <find_data/file_find_controller.h>
#include <find_data/find_highlight.h>

#include <list_kit/navigation.h>
#include <list_kit/list_selection.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include <widget/button/tap_area.h>
#include <list_kit/file_movement.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_movement_notifier.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/curves.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// In design units: it has to pass through ScreenUtil::h() before it serves as a pixel height.
constexpr int kBottomBarDesignH = 70;

QString hintOf(FindState state)
{
    switch (state) {
        case FindState::timeout:
            return QStringLiteral("网络异常，请检查网络后重试～");
        case FindState::error:
            return QStringLiteral("哎呀卡了，重试一下吧～");
        case FindState::empty:
            return QStringLiteral("无相关文件，可试试搜别的内容");
        // Loading and success have no text of their own and end here with an empty string.
        default:
            return {};
    }
}

bool inSharedSpace(const QString &folder)
{
    // The added slash keeps siblings out: were the share "/share", then "/share" and "/share/a"
    // would match, but "/shared" would not.
    return folder == kHomeShareDir || folder.startsWith(kHomeShareDir + QLatin1Char('/'));
}

// The shared space's own page at the folder, where its rights apply; it never creates the folder.
// A hit without a name (a folder opened itself) has nothing to highlight.
QCoro::Task<QVariant> openSharedSpaceAt(QString folder, NasFile hit)
{
    QPointer<kit::Navigator> navigator = Global::currentState();
    // Callers read false as "nothing was opened" and leave the search as it is.
    if (!navigator)
        co_return QVariant(false);
    QVariantMap arguments{{QStringLiteral("initRootPath"), folder}, {QStringLiteral("largePage"), true}};
    if (hit.name)
        arguments.insert(QStringLiteral("hlItem"), QVariant::fromValue(hit));
    const QVariant closed = co_await navigator->pushNamedForResult(QStringLiteral("/sharedSpace"), arguments);
    co_return closed;
}

}  // namespace

// The controller's initialiser reads m_links.movement, so m_links has to be declared before
// m_controller in the class: members are initialised in declaration order, whatever the order
// written here.
FileFindPage::FileFindPage(LoginState *login, QString directory, Links links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_controller(new FileFindController(std::move(directory), login, m_links.movement.data(), this))
{
    using namespace WidgetStyle;
    const FileLayoutSizes &sizes = fileLayoutSizes();
    setObjectName(QStringLiteral("fileFindPage"));
    // A QWidget subclass paints its style sheet background only with this attribute set. The id
    // selector in the sheet keeps the white background from being applied to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#fileFindPage{background:white;}"));

    FileSelectorMixin::Host selectHost;
    selectHost.vmodel = m_controller;
    selectHost.window = ModuleWindow::get();
    selectHost.exitSelectMode = [this] { exitSelectMode(); };
    // The shared-space and smart-album root entries are never search hits.
    selectHost.selectShareSpace = [] { return false; };
    selectHost.selectSmartAlbum = [] { return false; };
    m_selector = new FileSelectorMixin(selectHost, this);

    // Search app bar: back arrow and search box.
    m_appBar = new QWidget;
    m_appBar->setObjectName(QStringLiteral("findAppBar"));
    m_appBar->setFixedHeight(sizes.toolbarHeight);
    auto *barRow = new QHBoxLayout(m_appBar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = new TapArea;
    back->setObjectName(QStringLiteral("findBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedWidth(sizes.kToolbarLeadingWidth);
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(15_w, 10_h, 0, 10_h);
    auto *arrow = new QLabel;
    arrow->setFixedSize(18_w, 18_w);
    arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).pixmap(QSize(18_w, 18_w)));
    backRow->addWidget(arrow, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Guards the back handler against running after the page is deleted.
    QPointer<FileFindPage> self(this);
    back->onTap = [self] {
        if (!self)
            return;
        if (self->m_links.close) {
            self->m_links.close();
        } else if (kit::Navigator *navigator = Global::navigatorKey().currentState()) {
            // Without a close hook the page pops the navigator, but only while it is, or lies
            // inside, the top route. Otherwise a tap here would close some other page.
            QWidget *top = navigator->currentWidget();
            if (top && (top == self || top->isAncestorOf(self)))
                navigator->pop();
        }
    };
    barRow->addWidget(back);
    m_searchHolder = new QWidget;
    auto *searchRow = new QHBoxLayout(m_searchHolder);
    searchRow->setContentsMargins(0, 0, 0, 0);
    barRow->addWidget(m_searchHolder, 1);
    rebuildSearchBar();

    m_selectionBar = new QWidget;

    // Body: the hint, or the hits under their header.
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("findHint"));
    m_hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_hint->setContentsMargins(10_w, 40_h, 10_w, 0);
    TextStyle{14, 400, 0xFFAFB3BF}.apply(m_hint);
    m_hint->setStyleSheet(QStringLiteral("background:white;color:#AFB3BF;"));

    m_results = new QWidget;
    auto *resultColumn = new QVBoxLayout(m_results);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(0);
    resultColumn->addWidget(buildFileMovementHeader(m_controller->fileMovement()));
    auto *header = new QLabel(QStringLiteral("搜索结果"));
    header->setObjectName(QStringLiteral("findResultHeader"));
    header->setFixedHeight(30_h);
    header->setContentsMargins(15_w, 0, 0, 0);
    TextStyle{14, 400, 0xFFAFB3BF}.apply(header);
    header->setStyleSheet(QStringLiteral("background:white;color:#AFB3BF;"));
    resultColumn->addWidget(header);
    m_rows = new FileFindRows(m_controller, this);
    m_delegate = new FileFindItemDelegate(
        m_controller, [this] { return anim(); }, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("findResultList"));
    m_list->setModel(m_rows);
    if (m_controller->isUnderHomeShare()) {
        // The shared space's rights and panel apply to hits inside it.
        m_authority = new FileAuthorityOperationMx(m_controller, this);
        m_sharedRows = new FileChildListItemWidget(this, m_authority, this);
        m_list->setItemDelegate(m_sharedRows);
        // Each search builds the hits anew: a tap there repeats none made on the hits before.
        connect(m_controller, &FileFindController::stateChanged, m_sharedRows, [rows = m_sharedRows](FindState state) {
            if (state == FindState::loading)
                rows->resetClicks();
        });
    } else {
        m_list->setItemDelegate(m_delegate);
    }
    // The view measures one row and takes its size for the rest, so whichever delegate is
    // installed must give equal heights to all rows.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFocusPolicy(Qt::NoFocus);
    kit::ScrollIndicator::attach(m_list);
    // A scroll area receives its mouse events on the viewport, so a filter on the list itself
    // would miss the presses and releases that eventFilter() needs.
    m_list->viewport()->installEventFilter(this);
    // Must follow the choice of delegate above, because thumbnails() answers with the loader of
    // the shared rows as soon as m_sharedRows is set.
    thumbnails()->watch(m_list);
    connect(thumbnails(), &RowThumbnails::loaded, m_list->viewport(), qOverload<>(&QWidget::update));
    resultColumn->addWidget(m_list, 1);

    m_body = new QStackedWidget;
    m_body->addWidget(m_hint);
    m_body->addWidget(m_results);

    m_bottomHolder = new QWidget;
    m_bottomHolder->setObjectName(QStringLiteral("findBottomBar"));
    auto *bottomColumn = new QVBoxLayout(m_bottomHolder);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    m_bottomBar = new QWidget;
    bottomColumn->addWidget(m_bottomBar, 0, Qt::AlignTop);
    // Zero height hides the bar in normal mode; the animation below is what gives it room.
    m_bottomHolder->setFixedHeight(0);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_appBar);
    m_column->addWidget(m_selectionBar);
    m_column->addWidget(m_body, 1);
    m_column->addWidget(m_bottomHolder);

    m_animController.setDuration(300);
    m_animController.setStartValue(0.0);
    m_animController.setEndValue(1.0);
    m_animController.setEasingCurve(kit::fastOutSlowIn());
    connect(&m_animController, &QVariantAnimation::valueChanged, this, [this] {
        // anim() falls from 1 to 0 as select mode opens, so the holder grows from nothing to its
        // full scaled height. With a full height of 90 pixels and anim() at 0.25, 67.5 plus 0.5
        // becomes 68: the added half makes the cast round instead of cut off.
        m_bottomHolder->setFixedHeight(int((1.0 - anim()) * kit::ScreenUtil::h(kBottomBarDesignH) + 0.5));
        // The row delegate is handed anim() as well, so the rows are repainted at each step
        // together with the bar.
        m_list->viewport()->update();
    });

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Tells the release that follows that this press is used up; without it, the same press
        // would also count as a tap and toggle the new mark again.
        m_longPressed = true;
        if (m_pressedRow >= 0)
            longPressRow(m_pressedRow);
    });

    connect(m_controller, &FileBaseVModel::changed, this, [this] { rebuild(); });
    connect(m_controller, &FileFindController::kindsChanged, m_rows, &FileFindRows::kindsChanged);
    connect(m_controller, &FileFindController::keyChanged, this, [this] { updateSearchButton(); });
    connect(m_controller, &FileFindController::toast, this, [](const QString &message) {
        if (!message.trimmed().isEmpty())
            WindowMx::toast(message);
    });
    connect(m_controller, &FileFindController::responseError, this,
            [this](const ResponseError &error) { onResponseError(error); });
    connect(m_controller, &FileFindController::stateChanged, this, [](FindState state) {
        if (state == FindState::success)
            hideKeyboardIfNecessary(true);
    });
    // The connections above report only later changes, so the initial state has to be shown by a
    // direct call.
    rebuild();
}

FileFindPage::~FileFindPage()
{
    m_animController.stop();
    // The overlay belongs to the module's window; a page leaving while it loads takes it along.
    if (m_controller->state() == FindState::loading)
        CustomLoading::dismiss();
}

bool FileFindPage::listingPending() const
{
    // A row's kind still unknown could open a folder as a file.
    return m_controller->state() == FindState::loading || m_controller->learningKinds();
}

int FileFindPage::thumbnailsPending() const
{
    return thumbnails()->pendingLoads();
}

// Answers with the loader of the delegate that is installed on the list. Before the constructor
// has made that choice, m_sharedRows is not yet set and the answer could be the wrong one.
RowThumbnails *FileFindPage::thumbnails() const
{
    return m_sharedRows ? m_sharedRows->thumbnails() : m_delegate->thumbnails();
}

std::optional<SelectItem<NasFile>> FileFindPage::rowItem(int row) const
{
    return m_controller->getItem(row);
}

FileBaseVModel *FileFindPage::rowVModel() const
{
    return m_controller;
}

QCoro::Task<> FileFindPage::openFolder(NasFile folder)
{
    return openFolderHit(std::move(folder));
}

void FileFindPage::reloadList()
{
    m_controller->work().start(m_controller->doSearch(true));
}

QString FileFindPage::hlKey() const
{
    return m_controller->key();
}

bool FileFindPage::selectMode() const
{
    return m_controller->selectMode();
}

// Turns the animation's value round: 1 is normal mode and 0 is select mode, so a running value of
// 0.3 gives 0.7. An animation without a value counts as 0, which gives normal mode.
double FileFindPage::anim() const
{
    const QVariant value = m_animController.currentValue();
    return 1.0 - (value.isValid() ? value.toDouble() : 0.0);
}

void FileFindPage::rebuildSearchBar()
{
    // A box built after select mode was seen does not take the keyboard by itself.
    if (m_searchBox)
        return;
    // The box keeps these callbacks, so they hold the controller through a guarded pointer and do
    // nothing once it is deleted.
    QPointer<FileFindController> controller = m_controller;
    m_searchBox = new FileFindTextSearchWidget(
        [controller](const QString &text) {
            if (controller)
                controller->setKey(text);
        },
        [controller] {
            if (controller)
                controller->work().start(controller->doSearch());
        },
        m_controller->key(), true, !m_selectSeen, [this](QWidget *parent) { return buildSearchButton(parent); });
    m_searchHolder->layout()->addWidget(m_searchBox);
    m_searchBox->setContentsMargins(0, 0, 0, 0);
}

QWidget *FileFindPage::buildSearchButton(QWidget *parent)
{
    auto *area = new TapArea(parent);
    area->setObjectName(QStringLiteral("findSearchButton"));
    area->setFixedWidth(fileLayoutSizes().toolbarLeadingWidth);
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(5_w, 5_h, 12_w, 5_h);
    auto *label = new QLabel(QStringLiteral("搜索"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(WidgetStyle::makeFont(14_sp));
    row->addWidget(label);
    // Stored before updateSearchButton() is called below, since that method returns early while no
    // label is known and the button would start without its colour.
    m_searchButton = label;
    QPointer<FileFindController> controller = m_controller;
    area->onTap = [controller] {
        // Grey and without effect while there is no keyword.
        if (controller && !controller->key().isEmpty())
            controller->work().start(controller->doSearch());
    };
    updateSearchButton();
    return area;
}

void FileFindPage::updateSearchButton()
{
    if (!m_searchButton)
        return;
    const bool active = !m_controller->key().isEmpty();
    m_searchButton->setStyleSheet(active ? QStringLiteral("color:#109DFF;") : QStringLiteral("color:#999999;"));
    m_searchButton->setProperty("active", active);
}

void FileFindPage::rebuild()
{
    const bool select = m_controller->selectMode();
    // Remembered for good, not reset when select mode ends.
    if (select)
        m_selectSeen = true;
    fPrint(QStringLiteral("FileFindPage rebuilt, state: ") + findStateText(m_controller->state()));
    rebuildSelectionBars();
    m_appBar->setVisible(!select);
    m_selectionBar->setVisible(select);
    m_rows->sync();
    m_list->viewport()->update();
    // showState() opens or dismisses the loading overlay and switches the body, so it runs only
    // when the state differs from the last one shown. A rebuild within the same state, for example
    // after a mark was toggled, leaves both alone.
    if (m_shownState != m_controller->state()) {
        m_shownState = m_controller->state();
        showState(*m_shownState);
    }
}

void FileFindPage::showState(FindState state)
{
    if (state == FindState::loading)
        CustomLoading::show();
    else
        CustomLoading::dismiss();
    if (state == FindState::success) {
        m_body->setCurrentWidget(m_results);
        return;
    }
    // While loading, the text is empty, so the old hits give way to a blank page beneath the
    // overlay.
    m_hint->setText(hintOf(state));
    m_body->setCurrentWidget(m_hint);
}

void FileFindPage::rebuildSelectionBars()
{
    if (m_selectionBars.rebuild(*m_selector, m_controller->selectCount(), m_controller->allSelected(),
                                fileLayoutSizes().toolbarHeight, m_column, m_selectionBar, m_bottomHolder->layout(),
                                m_bottomBar))
        m_selectionBar->setVisible(m_controller->selectMode());
}

void FileFindPage::onResponseError(const ResponseError &error)
{
    if (error.code == 12051) {
        WindowMx::toast(QStringLiteral("搜索关键字非法，请重新输入"));
        return;
    }
    WindowMx::errorToast(error.code, QStringLiteral("服务器异常，请稍后再试"), error.message);
}

void FileFindPage::startAnimate()
{
    // Changing the direction of a running animation carries on from the value it has reached, so
    // entering select mode while the bar is still closing does not jump. A stopped animation
    // starts at the end that fits its direction: 0 here, 1 in exitSelectMode().
    m_animController.setDirection(QAbstractAnimation::Forward);
    if (m_animController.state() != QAbstractAnimation::Running)
        m_animController.start();
}

void FileFindPage::exitSelectMode()
{
    m_animController.setDirection(QAbstractAnimation::Backward);
    if (m_animController.state() != QAbstractAnimation::Running)
        m_animController.start();
    // The mode ends at once, while the bottom holder goes on shrinking for up to 300 ms.
    m_controller->setSelectMode(false);
}

// Undoes one layer per call: first the loading overlay together with its request, then select
// mode. Only when neither is present does it answer true, which lets the window close. With a
// search loading during select mode, it therefore takes three calls to leave.
QCoro::Task<bool> FileFindPage::handleWindowPop()
{
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        m_controller->cancelCurrentRequest();
        co_return false;
    }
    if (m_controller->selectMode()) {
        exitSelectMode();
        co_return false;
    }
    co_return true;
}

QRect FileFindPage::locationRect(int row) const
{
    const QRect visual = m_list->visualRect(m_rows->index(row));
    return m_sharedRows ? m_sharedRows->locationRect(visual, row) : m_delegate->locationRect(visual, row);
}

QCoro::Task<> FileFindPage::tapRow(int index)
{
    const std::optional<SelectItem<NasFile>> entry = m_controller->getItem(index);
    if (!entry)
        co_return;
    // In select mode a tap only toggles the mark; nothing is opened and the keyboard is left
    // alone.
    if (m_controller->selectMode()) {
        m_controller->setItemSelect(index, !entry->selected);
        co_return;
    }
    hideKeyboardIfNecessary(true);
    // Everything the opening needs is copied before the first co_await, because a new search may
    // replace the hits while this task is suspended. The reload callback holds the controller
    // guarded for the same kind of delay.
    QPointer<FileFindController> controller = m_controller;
    const NasFile file = entry->item;
    const QList<SelectItem<NasFile>> entries = m_controller->fileItems();
    const QPointer<LoginState> login = m_controller->login();
    std::function<void()> reload = [controller] {
        if (controller)
            controller->work().start(controller->doSearch(true));
    };
    // A hit whose isFile is unset counts as a file and takes the path below; only an explicit
    // false opens a folder.
    if (!file.isFile.value_or(true)) {
        co_await openFolderHit(file);
        co_return;
    }
    co_await handleItemClick(login, file, entries, std::move(reload));
}

QCoro::Task<> FileFindPage::openFolderHit(NasFile folder)
{
    // Held as locals so that the code after co_await does not depend on the page, which may be
    // gone by the time the folder closes.
    QPointer<FileFindController> controller = m_controller;
    const QPointer<LoginState> login = m_controller->login();
    // A hit without a full path falls back to the root folder.
    const QString path = folder.intactPath().value_or(QStringLiteral("/"));
    QVariant closed;
    if (inSharedSpace(path)) {
        closed = co_await openSharedSpaceAt(path, NasFile());
    } else {
        // A folder deleted since the search is never made again.
        DirectDirOptions options;
        options.path = path;
        options.createIfNotExist = false;
        options.largePage = true;
        closed = co_await push2DirectDIR(login, options);
    }
    // Only an explicit false means declined. A page that closes with no value gives an invalid
    // variant, which is not a bool, so the search runs again and picks up changes made in the
    // folder.
    const bool declined = closed.typeId() == QMetaType::Bool && !closed.toBool();
    if (controller && !declined)
        controller->work().start(controller->doSearch(true));
}

// Opens the folder that contains the hit, with the hit passed along for highlighting, where
// tapRow() opens the hit itself.
QCoro::Task<> FileFindPage::tapLocation(int index)
{
    const std::optional<SelectItem<NasFile>> entry = m_controller->getItem(index);
    if (!entry)
        co_return;
    const NasFile file = entry->item;
    const QString folder = file.path.value_or(QString());
    fPrint(QStringLiteral("open new file_list_page with params: {parentPath: ") + folder +
           QStringLiteral(", targetFile: ") + file.intactPath().value_or(QString()) + QStringLiteral("}"));
    hideKeyboardIfNecessary(true);
    QPointer<FileFindController> controller = m_controller;
    const QPointer<LoginState> login = m_controller->login();
    QVariant closed;
    // The order decides who handles the folder: the host's own link comes first, even for a
    // shared-space path, then the shared space's page, and the general folder page takes the rest.
    if (m_links.openFolder) {
        closed = co_await m_links.openFolder(folder, file);
    } else if (inSharedSpace(folder)) {
        closed = co_await openSharedSpaceAt(folder, file);
    } else {
        DirectDirOptions options;
        options.path = folder;
        // Creation is allowed here, whereas openFolderHit() forbids it.
        options.createIfNotExist = true;
        options.hlItem = file;
        options.largePage = true;
        closed = co_await push2DirectDIR(login, options);
    }
    // Same rule as in openFolderHit(): any answer but an explicit false repeats the search.
    const bool declined = closed.typeId() == QMetaType::Bool && !closed.toBool();
    if (controller && !declined)
        controller->work().start(controller->doSearch(true));
}

void FileFindPage::longPressRow(int index)
{
    // A running move blocks selection, and in select mode a long press must not restart the mode;
    // marks are then changed by taps.
    if (m_controller->isMoving() || m_controller->selectMode())
        return;
    const std::optional<SelectItem<NasFile>> entry = m_controller->getItem(index);
    if (!entry)
        return;
    startAnimate();
    // Read before select mode is switched on, because the bars that appear change the list's
    // height and may shift its position. retrievePos() puts this value back afterwards.
    const int offset = m_list->verticalScrollBar()->value();
    m_controller->setSelectMode(true);
    m_controller->setItemSelect(index, !entry->selected);
    retrievePos(offset);
}

void FileFindPage::retrievePos(int offset)
{
    // The bars change the list's height; the jump back waits until that is laid out.
    QPointer<QListView> list = m_list;
    QTimer::singleShot(20, this, [list, offset] {
        if (list)
            list->verticalScrollBar()->setValue(offset);
    });
}

bool FileFindPage::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_list || watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
            m_pressedRow = index.isValid() ? index.row() : -1;
            m_longPressed = false;
            // What a press means is settled by where it starts. The release is checked only for
            // its row, so a press on the location that ends elsewhere in the same row still opens
            // the location.
            m_pressOnLocation = index.isValid() && locationRect(index.row()).contains(mouse->position().toPoint());
            m_pressOnMore = index.isValid() && m_sharedRows && m_sharedRows->showsMore(index.row()) &&
                            m_sharedRows->moreRect(m_list->visualRect(index)).contains(mouse->position().toPoint());
            // Runs for 500 ms; if no release stops it first, the press becomes a long press on
            // m_pressedRow.
            if (m_pressedRow >= 0)
                m_longPress.start();
            break;
        }
        case QEvent::MouseButtonRelease: {
            // Stopped before the row is examined, so that no long press can follow a release, even
            // one that ends outside the pressed row.
            m_longPress.stop();
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
            // Kept in a local because the member is cleared at once: a later release without a
            // press of its own then finds -1 and is ignored.
            const int row = m_pressedRow;
            m_pressedRow = -1;
            // Not a tap if the long press has already acted, if the press hit no row, or if the
            // release is on another row or on empty space.
            if (m_longPressed || row < 0 || !index.isValid() || index.row() != row)
                break;
            // In select mode the location is part of the row.
            const bool selecting = m_controller->selectMode();
            // m_pressOnMore is set only when m_sharedRows exists, so the pointer needs no further
            // check. This test comes before the location's, so the panel wins where the two areas
            // overlap.
            if (m_pressOnMore && !selecting) {
                hideKeyboardIfNecessary(true);
                m_sharedRows->tapMore(row);
            } else if (m_pressOnLocation && !selecting) {
                m_controller->work().start(tapLocation(row));
            } else if (m_sharedRows && !selecting) {
                // The shared space's own row opens the hit, after its rights check.
                hideKeyboardIfNecessary(true);
                m_sharedRows->tapRow(row);
            } else {
                // Serves both delegates in select mode, but in normal mode only the plain one,
                // whose taps need no rights check.
                m_controller->work().start(tapRow(row));
            }
            break;
        }
        default:
            break;
    }
    // Handled presses and releases are passed on too: the base filter does not consume them, so
    // the list still gets its mouse events.
    return QWidget::eventFilter(watched, event);
}
