/*
 * Walks a controller through cameras, day folders and recordings and mirrors its state in one list
 * page. Taps, long presses and both kinds of back change the controller; its updated signal leads
 * to rebuild, which reads title, counter and selection afresh. The page keeps the view's side:
 * scroll offsets by level, the press being timed and one animation that drives both the bottom bar
 * and the rows' check column. Offsets are keyed by the controller's current level, so they are
 * saved before it descends and restored after it climbs.
 */
#include "halvo/internal/remote_file_hierarchy_page.h"

#include "halvo/internal/remote_file_item_delegate.h"

#include <halvo_data/controller/remote_file_controller.h>
#include <widget/button/tap_area.h>
#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>
#include <webview/open_web_view.h>
#include <widget/appbar/selection_app_bar.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/curves.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr double kReviewBottomBarH = 70;
const QString kServerBusy = QStringLiteral("服务器异常，请稍后再试");

// Without a default case, a new RemoteType value falls through to the recordings' text, as file
// does.
QWidget *reviewEmptyView(RemoteType level)
{
    switch (level) {
        case RemoteType::dev:
            return new CommonEmptyWidget(QStringLiteral("这里没有更多的设备了哦～"),
                                         QStringLiteral("assets/images/ic_folder_empty.png"));
        case RemoteType::dir:
            return new CommonEmptyWidget(QStringLiteral("这里没有更多的文件夹了哦～"),
                                         QStringLiteral("assets/images/ic_folder_empty.png"));
        case RemoteType::file:
            break;
    }
    return new CommonEmptyWidget(QStringLiteral("这里没有更多的文件了哦～"),
                                 QStringLiteral("assets/images/ic_file_empty.png"));
}

}  // namespace

RemoteFileHierarchyPage::RemoteFileHierarchyPage(LoginState *login, QWidget *parent)
    : QWidget(parent), m_login(login), m_controller(new RemoteFileController(login, this))
{
    using namespace WidgetStyle;
    const FileLayoutSizes &sizes = fileLayoutSizes();
    setObjectName(QStringLiteral("remoteFileHierarchyPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#remoteFileHierarchyPage{background:#F5F7F9;}"));
    // This runs before updated and responseError are connected, so a signal sent from within it
    // does not reach the page; the rebuild at the end of the constructor reads the resulting state
    // instead.
    m_controller->onInit();

    // The app bar outside select mode: back, the level's title, "选择文件".
    m_appBar = new QWidget;
    m_appBar->setObjectName(QStringLiteral("reviewAppBar"));
    m_appBar->setAttribute(Qt::WA_StyledBackground);
    m_appBar->setStyleSheet(QStringLiteral("#reviewAppBar{background:white;}"));
    m_appBar->setFixedHeight(sizes.toolbarHeight);
    auto *barRow = new QHBoxLayout(m_appBar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = new TapArea;
    back->setObjectName(QStringLiteral("reviewBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedWidth(80_w);
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(17_w, 10_h, 10_w, 10_h);
    auto *arrow = new QLabel;
    arrow->setFixedSize(18_w, 18_w);
    arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).pixmap(QSize(18_w, 18_w)));
    backRow->addWidget(arrow, 0, Qt::AlignLeft | Qt::AlignVCenter);
    backRow->addStretch(1);
    // The callbacks below capture this guarded pointer and test it, so one that outlives the page
    // does nothing.
    QPointer<RemoteFileHierarchyPage> self(this);
    back->onTap = [self] {
        if (self)
            self->appBarBack();
    };
    barRow->addWidget(back);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("reviewTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    // Ignored lets the layout shrink the label below its text's width; otherwise a long camera or
    // folder name would set a minimum width for the whole page.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    TextStyle{18, 600, Palette::kText}.apply(m_title);
    barRow->addWidget(m_title, 1);
    auto *action = new TapArea;
    // The same width as the back area, which keeps the title centred between them. rebuild counts
    // on the two together being 160 wide when it cuts the title.
    action->setFixedWidth(80_w);
    auto *actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 15_w, 0);
    m_selectFiles = new QLabel(QStringLiteral("选择文件"));
    m_selectFiles->setObjectName(QStringLiteral("reviewSelectFiles"));
    TextStyle{16, 700, 0xFF109DFF}.apply(m_selectFiles);
    actionRow->addWidget(m_selectFiles, 0, Qt::AlignRight | Qt::AlignVCenter);
    action->onTap = [self] {
        // The tap area stays in the bar while its label is hidden, so the label's visibility
        // decides whether a tap counts.
        if (self && self->m_selectFiles->isVisible())
            self->enterSelectMode();
    };
    barRow->addWidget(action);

    // The app bar in select mode: "取消" and the counter.
    m_selectionBar = new SelectionAppBar(
        [self](QWidget *parent) -> QWidget * {
            auto *box = new QWidget(parent);
            box->setFixedWidth(80_w);
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 15_w, 0);
            auto *counter = new QLabel(box);
            counter->setObjectName(QStringLiteral("reviewSelectCount"));
            TextStyle{16, 700, Palette::kText}.apply(counter);
            row->addWidget(counter, 0, Qt::AlignRight | Qt::AlignVCenter);
            // The bar's builder hands the counter over here; until it has run, m_counter is null,
            // which is why rebuild tests it.
            if (self)
                self->m_counter = counter;
            return box;
        },
        [self] {
            if (self)
                self->leaveSelectMode();
        },
        sizes.toolbarHeight);
    m_selectionBar->hide();

    // The delegate gets a function and not a value, so each repaint reads the animation's position
    // at that moment.
    m_delegate = new RemoteFileItemDelegate(
        m_controller, [this] { return anim(); }, this);
    CommonRefreshWidget::Options options;
    options.showToast = false;
    options.stateBuilder = [self](QWidget *, RefreshState state) -> QWidget * {
        // Only the empty state gets a view from here. Its text and picture follow the level that
        // is current when the view is built.
        if (state != RefreshState::empty || !self)
            return nullptr;
        return reviewEmptyView(self->m_controller->currentHierarchy());
    };
    m_refresh = new CommonRefreshWidget(m_controller, m_delegate, options);
    m_refresh->setObjectName(QStringLiteral("reviewList"));
    QListView *list = m_refresh->listView();
    list->setObjectName(QStringLiteral("reviewRows"));
    list->viewport()->installEventFilter(this);
    // The release that ends a long press also produces a click. Without this test that click would
    // go to tapRow and deselect the recording the long press has just selected.
    connect(list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!m_longPressed)
            tapRow(index.row());
    });
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reviewBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("#reviewBody{background:white;}"));
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(m_refresh);

    // The bottom bar rises with the animation: a divider and the black bar with "转存".
    m_bottomHolder = new QWidget;
    m_bottomHolder->setObjectName(QStringLiteral("reviewBottomBar"));
    m_bottomHolder->setAttribute(Qt::WA_StyledBackground);
    m_bottomHolder->setStyleSheet(QStringLiteral("#reviewBottomBar{background:#000000;border-top:1px solid #EAEAEA;}"));
    auto *bottomRow = new QHBoxLayout(m_bottomHolder);
    bottomRow->setContentsMargins(15_w, 0, 15_w, 0);
    m_transfer = new TapArea;
    m_transfer->setObjectName(QStringLiteral("reviewTransfer"));
    m_transfer->setCursor(Qt::PointingHandCursor);
    auto *transferColumn = new QVBoxLayout(m_transfer);
    transferColumn->setContentsMargins(20_w, 8_h, 20_w, 8_h);
    transferColumn->setSpacing(5_h);
    m_transferIcon = new QLabel;
    m_transferIcon->setFixedSize(20_w, 20_w);
    transferColumn->addWidget(m_transferIcon, 0, Qt::AlignHCenter);
    m_transferLabel = new QLabel(QStringLiteral("转存"));
    m_transferLabel->setAlignment(Qt::AlignCenter);
    transferColumn->addWidget(m_transferLabel, 0, Qt::AlignHCenter);
    m_transfer->onTap = [self] {
        if (self && !self->m_controller->selection().isEmpty())
            self->m_work.start(self->handleTransferMenuClick());
    };
    bottomRow->addWidget(m_transfer, 0, Qt::AlignCenter);
    // Starts collapsed; the height then comes from the animation's valueChanged handler alone.
    m_bottomHolder->setFixedHeight(0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_appBar);
    column->addWidget(m_selectionBar);
    column->addWidget(body, 1);
    column->addWidget(m_bottomHolder);

    m_animController.setDuration(300);
    m_animController.setStartValue(0.0);
    m_animController.setEndValue(1.0);
    m_animController.setEasingCurve(kit::fastOutSlowIn());
    connect(&m_animController, &QVariantAnimation::valueChanged, this, [this] {
        // anim() runs from 1.0 hidden to 0.0 shown, so it is turned round again for the height,
        // and the added 0.5 rounds to whole pixels. On an unscaled screen, an animation value of
        // 0.25 makes anim() 0.75 and the height int(17.5 + 0.5) = 18 of 70.
        m_bottomHolder->setFixedHeight(int((1.0 - anim()) * kit::ScreenUtil::h(kReviewBottomBarH) + 0.5));
        // The rows draw their check column from the same value, so they are repainted with every
        // step.
        m_refresh->listView()->viewport()->update();
    });

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Set before the row is looked at, so a hold of half a second swallows its click even
        // where longPressRow does nothing, as on a camera or a day folder.
        m_longPressed = true;
        if (m_pressedRow >= 0)
            longPressRow(m_pressedRow);
    });

    connect(m_controller, &RemoteFileController::updated, this, [this] { rebuild(); });
    connect(m_controller, &RemoteFileController::responseError, this,
            [this](const ResponseError &error) { onResponseError(error); });
    // Gives the widgets their first content, without waiting for a signal from the controller.
    rebuild();
}

RemoteFileHierarchyPage::~RemoteFileHierarchyPage()
{
    // Stopped first, because its valueChanged handler reaches into widgets that are about to be
    // destroyed. The controller is a child object and still exists here: QObject deletes children
    // after this body has run.
    m_animController.stop();
    // The overlay belongs to the module's window; a page leaving while it loads takes it along.
    if (m_controller->state() == RefreshState::loading || m_controller->state() == RefreshState::init)
        CustomLoading::dismiss();
}

QListView *RemoteFileHierarchyPage::listView() const
{
    return m_refresh->listView();
}

// Turns the animation's 0 to 1 into the delegate's scale, where 1.0 is hidden. An invalid value
// counts as 0 and so gives hidden.
double RemoteFileHierarchyPage::anim() const
{
    const QVariant value = m_animController.currentValue();
    return 1.0 - (value.isValid() ? value.toDouble() : 0.0);
}

void RemoteFileHierarchyPage::rebuild()
{
    const bool selecting = m_controller->selectMode();
    m_appBar->setVisible(!selecting);
    m_selectionBar->setVisible(selecting);
    // Before the first layout there is no width to cut the title to.
    const QString name = m_controller->currentItemName();
    // What remains between the two 80 wide side areas: at a width of 375 on an unscaled screen,
    // 375 - 160 = 215 for the title.
    const int room = width() - 160 * 1_w;
    m_title->setText(room > 0 ? QFontMetrics(m_title->font()).elidedText(name, Qt::ElideRight, room) : name);
    // Selecting makes sense only where there are recordings, so the label is hidden among cameras
    // and folders and in an empty folder.
    m_selectFiles->setVisible(m_controller->currentHierarchy() == RemoteType::file && m_controller->count() > 0);
    if (m_counter)
        m_counter->setText(
            QStringLiteral("(%1/%2)").arg(m_controller->selection().size()).arg(RemoteFileController::kSelectLimit));
    // One flag switches both icon and label to their disabled look; the label's 0x4D alpha is 77
    // of 255, about 30 percent white. The tap handler makes the same test on the selection.
    const bool any = !m_controller->selection().isEmpty();
    m_transferIcon->setPixmap(
        PackageAssetImage(any ? QStringLiteral("assets/images/halvo/ic_file_transfer.png")
                              : QStringLiteral("assets/images/halvo/ic_file_transfer_disabled.png"))
            .pixmap(QSize(20_w, 20_w)));
    WidgetStyle::TextStyle{10, 400, any ? 0xFFFFFFFF : 0x4DFFFFFF}.apply(m_transferLabel);
    m_refresh->listView()->viewport()->update();
}

void RemoteFileHierarchyPage::onResponseError(const ResponseError &error)
{
    WindowMx::errorToast(error.code, kServerBusy, error.message);
}

// Files the offset under the level being left, so it has to run before the controller enters the
// item. A folder level's old offset does no harm for another camera: tapRow overwrites it on the
// way down, before a way back up reads it.
void RemoteFileHierarchyPage::saveOffset()
{
    const int offset = listView()->verticalScrollBar()->value();
    m_offsets.insert(int(m_controller->currentHierarchy()), offset);
    filePrint(QStringLiteral("save offset of type: ") + remoteTypeName(m_controller->currentHierarchy()) +
              QStringLiteral(", offset: ") + QString::number(offset));
}

// Expects the controller to be on the parent level already, since that level is the key. A level
// without a saved offset keeps the position the list has.
void RemoteFileHierarchyPage::restoreOffset()
{
    const RemoteType level = m_controller->currentHierarchy();
    const auto it = m_offsets.constFind(int(level));
    filePrint(QStringLiteral("restore offset of type: ") + remoteTypeName(level) + QStringLiteral(", offset: ") +
              (it == m_offsets.constEnd() ? QString() : QString::number(*it)));
    m_refresh->resetStateView();
    // The scroll bar clamps a value to the range it has at that moment, so the list is brought up
    // to date before the offset is set.
    m_refresh->updateState();
    if (it != m_offsets.constEnd())
        listView()->verticalScrollBar()->setValue(*it);
}

// Cameras and day folders open the next level. A recording has none: its tap toggles the selection
// in select mode and otherwise does nothing. A row the controller has no entry for is ignored.
void RemoteFileHierarchyPage::tapRow(int row)
{
    const RemoteFileSystem::Ptr entry = m_controller->itemAt(row);
    if (!entry)
        return;
    if (entry->type() == RemoteType::file) {
        if (m_controller->selectMode())
            m_controller->setItemSelected(row, !m_controller->itemSelected(row));
        return;
    }
    saveOffset();
    m_controller->enterItem(row);
    m_refresh->resetStateView();
    CustomLoading::show();
    // The refresh can call back after the page and its list are gone, so the callback holds the
    // list by a guarded pointer.
    QPointer<CommonRefreshWidget> list = m_refresh;
    m_work.start(m_controller->doRefresh(true, [list] {
        if (list)
            list->updateState();
    }));
}

// A second way into select mode, which also selects the held recording. Cameras, folders and
// presses during select mode are left alone.
void RemoteFileHierarchyPage::longPressRow(int row)
{
    const RemoteFileSystem::Ptr entry = m_controller->itemAt(row);
    if (!entry || entry->type() != RemoteType::file || m_controller->selectMode())
        return;
    // Select mode swaps the app bars and raises the bottom bar, so the list is laid out again. The
    // offset is noted before that and set once more after 20 ms; with this as the timer's context,
    // nothing fires for a destroyed page.
    const int offset = listView()->verticalScrollBar()->value();
    m_animController.setDirection(QAbstractAnimation::Forward);
    m_animController.start();
    m_controller->setSelectMode(true);
    m_controller->setItemSelected(row, true);
    QPointer<QListView> list = listView();
    QTimer::singleShot(20, this, [list, offset] {
        if (list)
            list->verticalScrollBar()->setValue(offset);
    });
}

void RemoteFileHierarchyPage::enterSelectMode()
{
    // Forward takes anim() from 1.0 down to 0.0. If the closing run is still under way, the change
    // of direction turns it round from where it is, without a jump.
    m_animController.setDirection(QAbstractAnimation::Forward);
    m_animController.start();
    m_controller->setSelectMode(true);
}

void RemoteFileHierarchyPage::leaveSelectMode()
{
    m_animController.setDirection(QAbstractAnimation::Backward);
    m_animController.start();
    m_controller->setSelectMode(false);
}

// Pops only while this page is on top, either as the route's widget itself or inside a wrapper. A
// copy can finish after another page was opened above this one, and a plain pop would close that
// page instead.
void RemoteFileHierarchyPage::closePage()
{
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    QWidget *top = navigator ? navigator->currentWidget() : nullptr;
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->pop();
}

void RemoteFileHierarchyPage::appBarBack()
{
    // exitItem returning false means there was no level to climb, so back closes the page;
    // otherwise the controller is already on the parent when the offset is restored.
    if (!m_controller->exitItem()) {
        closePage();
        return;
    }
    restoreOffset();
}

// Takes one step per back, in this order: stop a running load, leave select mode, climb one level,
// let the page go. From select mode in a day folder, with nothing loading, four backs are needed:
// the first ends select mode, the next two climb to the folders and to the cameras, and the fourth
// returns true.
QCoro::Task<bool> RemoteFileHierarchyPage::handleWindowPop()
{
    if (CustomLoading::isShow()) {
        m_controller->cancelRequestImmediately();
        CustomLoading::dismiss();
        co_return false;
    }
    if (m_controller->selectMode()) {
        leaveSelectMode();
        co_return false;
    }
    if (m_controller->currentHierarchy() != RemoteType::dev) {
        // Removed before exitItem, which changes the current level and with it the key.
        m_offsets.remove(int(m_controller->currentHierarchy()));
        m_controller->exitItem();
        restoreOffset();
        co_return false;
    }
    co_return true;
}

// Posts the selection and reports the outcome. Once the post has been awaited and the page still
// exists, each outcome emits transferHandled exactly once; with an empty list it returns early,
// without the signal.
QCoro::Task<void> RemoteFileHierarchyPage::handleTransferMenuClick()
{
    QPointer<RemoteFileHierarchyPage> self(this);
    if (m_controller->count() == 0)
        co_return;
    WindowMx::showLoading();
    const RemoteFileController::TransferOutcome outcome = co_await m_controller->transferSelected();
    // Comes before the test of self, so the loading display is taken down even if the page was
    // destroyed during the wait.
    WindowMx::hideLoading();
    if (!self)
        co_return;
    switch (outcome.result) {
        case RemoteFileController::TransferResult::nothing:
            break;
        case RemoteFileController::TransferResult::copied:
            WindowMx::toast(QStringLiteral("已转存，请到我的转存列表查看结果"));
            // Emitted while the page is still open, because closePage may lead to its destruction.
            // The co_return keeps the emit at the end from sending the signal a second time.
            emit transferHandled();
            closePage();
            co_return;
        case RemoteFileController::TransferResult::noSpace:
            // Sent before the dialog opens, so listeners do not wait for the user's answer.
            emit transferHandled();
            co_await showNoSpaceDialog();
            co_return;
        case RemoteFileController::TransferResult::failed:
            // A failure leaves the page open, so the user can try again from here.
            WindowMx::errorToast(outcome.code, kServerBusy, outcome.message);
            break;
    }
    emit transferHandled();
}

QCoro::Task<void> RemoteFileHierarchyPage::showNoSpaceDialog()
{
    QPointer<RemoteFileHierarchyPage> self(this);
    QPointer<DialogRoute> route = DialogRoute::open(
        new CommonPromptWidget(QStringLiteral("存储空间不足"),
                               QStringLiteral("您的存储空间不足，无法再继续转存文件，您可以升级套餐扩大容量。"),
                               QStringLiteral("立即升级"), QStringLiteral("取消")),
        DialogRoute::Options{});
    if (!route)
        co_return;
    const QVariant answer = co_await route->result();
    // The answer counts as a yes only when it holds a bool that is true; any other result ends
    // here, as does a page that closed while the dialog was open.
    if (!self || !(answer.typeId() == QMetaType::Bool && answer.toBool()))
        co_return;
    // The login is held by a guarded pointer and may be gone by now; the address is then requested
    // without an account, and a missing or empty one opens nothing.
    const std::optional<UserInfo> user = m_login ? m_login->userInfo() : std::nullopt;
    const std::optional<QString> url = buildExpandCapacityURL(user ? user->account : std::nullopt);
    if (!url || url->isEmpty())
        co_return;
    co_await openWebView(this, *url);
}

// Watches the presses on the rows to time the long press. It hands each event on to the base
// class, so the list still gets it and delivers its own clicks.
bool RemoteFileHierarchyPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != listView()->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto *press = static_cast<QMouseEvent *>(event);
            // Remembered at the press, so the timer acts on the row first touched. Empty space
            // gives an invalid index whose row is -1, which the timer's handler skips.
            m_pressedRow = listView()->indexAt(press->position().toPoint()).row();
            // Cleared with each new press, or the click after a long press would be dropped too.
            m_longPressed = false;
            m_longPress.start();
            break;
        }
        case QEvent::MouseButtonRelease:
            m_longPress.stop();
            break;
        case QEvent::MouseMove:
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
