/*
 * Builds the photo page around one controller and two stacked lists that share its row model and
 * one delegate, so both show the same photos and selection. Controller updates arrive in rebuild,
 * which refreshes both lists and the select bar; setSelectMode switches the visible list and
 * slides the bar. Deleting, opening the gallery and reloading after an upload run as coroutines
 * started in m_work. Those that go on using the page after a wait hold a QPointer to it and check
 * it first, since the page may be gone by then.
 */
#include "picture/my_picture/my_picture_page.h"

#include "picture/internal/my_picture/my_picture_group_delegate.h"

#include <widget/appbar/common_text_app_bar.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/window_mx.h>
#include <widget/widget_style.h>
#include <protocol/entity/nas_file_list.h>
#include <list_kit/file_transfers.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include <protocol/file_list_const/file_list_const.h>
#include <picture_data/my_picture/my_picture_controller.h>

#include <kit/curves.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVariantAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The view of a list with nothing to show: no photos, or the network view with "重试".
QWidget *myPictureStateView(QWidget *context, RefreshState state, MyPictureController *controller)
{
    // A null result means there is no view to show while the first answer is still awaited. States
    // other than these two and empty end in the retry view below.
    if (state == RefreshState::init || state == RefreshState::loading)
        return nullptr;
    if (state == RefreshState::empty)
        return new CommonEmptyWidget(QStringLiteral("您还没有上传过照片"),
                                     QStringLiteral("assets/images/ic_folder_empty.png"), std::nullopt, nullptr,
                                     std::nullopt, context);
    auto *retry = new QPushButton(QStringLiteral("重试"));
    retry->setObjectName(QStringLiteral("myPictureRetry"));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setFont(WidgetStyle::TextStyle{12, 400, 0xFF018FFF}.font());
    retry->setStyleSheet(QStringLiteral("QPushButton{color:#018FFF;border:none;background:transparent;}"));
    // The button's handler checks the controller before use, because the button does not own it
    // and could still be clicked after it is gone.
    QPointer<MyPictureController> guard(controller);
    QObject::connect(retry, &QPushButton::clicked, retry, [guard] {
        if (!guard)
            return;
        CustomLoading::show();
        // The overlay is dismissed when the refresh task ends, whether it brought photos or an
        // error.
        unownedStart(guard->doRefresh().then([] { CustomLoading::dismiss(); }));
    });
    return new CommonEmptyWidget(QStringLiteral("哎呀卡了，重试一下吧～"),
                                 QStringLiteral("assets/images/ic_network_unavailable.png"), std::nullopt, retry, 12_h,
                                 context);
}

}  // namespace

MyPicturePage::MyPicturePage(LoginState *login, UploadManager *uploads, QWidget *parent)
    : QWidget(parent), m_controller(new MyPictureController(login, this))
{
    setObjectName(QStringLiteral("myPicturePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#myPicturePage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    CommonTextAppBarOptions bar;
    TextBuildStyle action;
    action.text = QStringLiteral("选择");
    action.alignment = Qt::AlignRight | Qt::AlignVCenter;
    action.onTap = [this] { setSelectMode(!m_controller->selectMode()); };
    bar.actionText = action;
    auto *appBar = new CommonTextAppBar(QStringLiteral("我的照片"), bar, this);
    // The label is looked up by object name, which must match the one the app bar gives it;
    // updateSelectBar copes with a null result.
    m_action = appBar->findChild<QLabel *>(QStringLiteral("appBarAction"));
    column->addWidget(appBar);

    m_delegate = new MyPictureGroupDelegate(
        m_controller, [this](int group, int photo) { m_work.start(openGallery(group, photo)); }, this);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    CommonRefreshWidget::Options options;
    options.showToast = true;
    // The callbacks below capture this guarded pointer, which turns null once the controller is
    // destroyed.
    QPointer<MyPictureController> controller(m_controller);
    options.stateBuilder = [controller](QWidget *context, RefreshState state) {
        return myPictureStateView(context, state, controller);
    };
    m_list = new CommonRefreshWidget(m_controller, m_delegate, std::move(options), m_stack);
    m_list->setObjectName(QStringLiteral("myPictureList"));
    m_list->listView()->setStyleSheet(QStringLiteral("QListView{background:white;border:none;}"));
    // Day rows differ in height and follow the list's width.
    m_list->listView()->setUniformItemSizes(false);
    m_list->listView()->setResizeMode(QListView::Adjust);
    m_delegate->thumbnails()->watch(m_list->listView());
    m_stack->addWidget(m_list);

    // The select mode's list: the same rows, without pulls.
    m_selectList = new QListView(m_stack);
    m_selectList->setObjectName(QStringLiteral("myPictureSelectList"));
    m_selectList->setModel(m_controller->rows());
    // With the delegate shared, a thumbnail loaded for one list is also there for the other, and
    // the loaded handler below has to repaint both.
    m_selectList->setItemDelegate(m_delegate);
    m_selectList->setFrameShape(QFrame::NoFrame);
    m_selectList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_selectList->setUniformItemSizes(false);
    m_selectList->setResizeMode(QListView::Adjust);
    m_selectList->setSelectionMode(QAbstractItemView::NoSelection);
    m_selectList->setStyleSheet(QStringLiteral("QListView{background:white;border:none;}"));
    m_stack->addWidget(m_selectList);

    // The select bar: 44 high once slid in.
    m_selectBar = new QWidget(this);
    m_selectBar->setObjectName(QStringLiteral("myPictureSelectBar"));
    m_selectBar->setAttribute(Qt::WA_StyledBackground);
    m_selectBar->setStyleSheet(QStringLiteral("#myPictureSelectBar{background:white;border-top:1px solid #EEEEEE;}"));
    m_selectBar->setFixedHeight(0);
    auto *barRow = new QHBoxLayout(m_selectBar);
    barRow->setContentsMargins(15_w, 0, 0, 0);
    m_checkAll = new QPushButton(m_selectBar);
    m_checkAll->setObjectName(QStringLiteral("myPictureCheckAll"));
    m_checkAll->setFlat(true);
    m_checkAll->setIconSize(QSize(22_w, 22_w));
    m_checkAll->setFont(WidgetStyle::TextStyle{16, 400}.font());
    // Passes true only when nothing is selected. With 3 of 10 photos picked a click passes false,
    // so a partial selection is cleared rather than completed.
    connect(m_checkAll, &QPushButton::clicked, this,
            [this] { m_controller->setAllItemSelected(m_controller->selectCount() == 0); });
    barRow->addWidget(m_checkAll);
    barRow->addStretch(1);
    auto *remove = new QPushButton(QStringLiteral("删除"), m_selectBar);
    remove->setObjectName(QStringLiteral("myPictureDelete"));
    remove->setFlat(true);
    remove->setFont(WidgetStyle::TextStyle{16, 600}.font());
    remove->setStyleSheet(
        QStringLiteral("QPushButton{color:#109DFF;border:none;background:transparent;padding:%1px %2px;}")
            .arg(5_h)
            .arg(15_w));
    connect(remove, &QPushButton::clicked, this, [this] { m_work.start(deleteSelection()); });
    barRow->addWidget(remove);
    column->addWidget(m_selectBar);
    m_barAnimation = new QVariantAnimation(this);
    m_barAnimation->setDuration(300);
    // The bar is shown and hidden purely by its fixed height, which the layout follows at each
    // animation step; at 0 it takes no space.
    connect(m_barAnimation, &QVariantAnimation::valueChanged, m_selectBar,
            [this](const QVariant &height) { m_selectBar->setFixedHeight(height.toInt()); });
    m_barAnimation->setEasingCurve(kit::fastOutSlowIn());

    connect(m_controller, &MyPictureController::updated, this, &MyPicturePage::rebuild);
    connect(m_controller, &MyPictureController::responseErrorChanged, this, [](const ResponseError &error) {
        WindowMx::errorToast(error.code, QStringLiteral("服务器异常，请稍后再试"), error.message);
    });
    connect(m_delegate->thumbnails(), &RowThumbnails::loaded, this, [this] {
        // The viewport is what the items are drawn on, so it is the widget to update, not the list
        // around it.
        m_list->listView()->viewport()->update();
        m_selectList->viewport()->update();
    });

    // A finished image upload reloads the first page a little later, keeping the selection.
    FileUploadListenMixin::Host host;
    host.isMatch = [](const UploadFinishNotification &n) { return MyPictureController::isMatch(n.filePath); };
    host.doRefresh = [this, controller] {
        if (!controller)
            return;
        // The selection has to be saved before the refresh starts, because the reload brings new
        // entries in place of the ones that carry the marks.
        if (controller->selectMode())
            controller->saveSelectItems();
        m_work.start(controller->doRefresh(true, {}, MyPictureController::kActionUpload));
    };
    m_uploadListen = std::make_unique<FileUploadListenMixin>(uploads, std::move(host));
    // Set before listening starts, so the delay already applies to the first upload reported.
    m_uploadListen->setRefreshDelayMs(kUploadReloadDelayMs);
    m_uploadListen->listenUpload();
    // The select-all button was created without text or icon, and this call gives it both before
    // the first controller update.
    updateSelectBar();
}

MyPicturePage::~MyPicturePage()
{
    // Listening must end here, while the page is whole: the upload callback uses m_work, which is
    // declared after m_uploadListen and therefore destroyed before it. The controller is a child
    // of the page and is still alive at this point.
    m_uploadListen->cancelListenUpload();
    m_controller->cancelRequestImmediately();
}

int MyPicturePage::thumbnailsPending() const
{
    return m_delegate ? m_delegate->thumbnails()->pendingLoads() : 0;
}

void MyPicturePage::rebuild()
{
    if (m_controller->state() != RefreshState::init)
        m_list->updateState();
    // The select list has no state view of its own, so loading, offline and timeout are reported
    // here by the overlay or a toast.
    if (m_controller->selectMode()) {
        const RefreshState state = m_controller->state();
        if (state == RefreshState::loading || state == RefreshState::init)
            CustomLoading::show();
        if (state == RefreshState::offline)
            showToast(WindowMx::localized(QStringLiteral("toast_network_offline")));
        else if (state == RefreshState::timeout)
            showToast(WindowMx::localized(QStringLiteral("toast_network_timeout")));
    }
    // A reload can change how many lines a day needs without changing the number of rows, so the
    // heights are asked for again. The hidden list is included to be right when it is switched to.
    m_list->listView()->doItemsLayout();
    m_selectList->doItemsLayout();
    updateSelectBar();
}

void MyPicturePage::updateSelectBar()
{
    const int n = m_controller->selectCount();
    // The icon turns to selected with the first photo picked, not only when all are. With n = 3
    // the text becomes " 已选3"; the leading space sets it off from the icon.
    const PackageAssetImage icon(n > 0 ? QStringLiteral("assets/images/file/ic_file_select.png")
                                       : QStringLiteral("assets/images/file/ic_file_unselect.png"));
    m_checkAll->setIcon(icon.icon());
    m_checkAll->setText(n == 0 ? QStringLiteral(" 全选") : QStringLiteral(" 已选") + QString::number(n));
    m_checkAll->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;color:%1;}")
            .arg(n == 0 ? QStringLiteral("#109DFF") : QStringLiteral("#222222")));
    if (m_action)
        m_action->setText(m_controller->selectMode() ? QStringLiteral("完成") : QStringLiteral("选择"));
}

void MyPicturePage::setSelectMode(bool on)
{
    // Asking for the current mode again must not restart the slide or move the scroll position.
    if (on == m_controller->selectMode())
        return;
    // The controller changes first, because the delegate and updateSelectBar read the mode from
    // it.
    m_controller->setSelectMode(on);
    m_stack->setCurrentWidget(on ? static_cast<QWidget *>(m_selectList) : m_list);
    // Carries the scroll position over on entry only; on leaving, the main list is still where it
    // was.
    if (on)
        m_selectList->verticalScrollBar()->setValue(m_list->listView()->verticalScrollBar()->value());
    m_barAnimation->stop();
    // Starting from the present height lets a change of mode in mid-slide turn back smoothly: a
    // bar that has reached 20 pixels shrinks from 20 to 0 instead of jumping to its full height.
    m_barAnimation->setStartValue(m_selectBar->height());
    m_barAnimation->setEndValue(on ? 44_h : 0);
    m_barAnimation->start();
    updateSelectBar();
}

QCoro::Task<std::optional<bool>> MyPicturePage::handleWindowPop()
{
    // Each back press undoes one layer, the overlay before the select mode. With both active, the
    // first press cancels the load, the second ends the select mode and the third leaves the page.
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        m_controller->cancelRequestImmediately();
        co_return false;
    }
    if (m_controller->selectMode()) {
        setSelectMode(false);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> MyPicturePage::deleteSelection()
{
    if (m_controller->selectCount() == 0) {
        showToast(QStringLiteral("最少选择1张图片"));
        co_return;
    }
    QPointer<MyPicturePage> self(this);
    auto *prompt = new CommonPromptWidget(QStringLiteral("提示"), QStringLiteral("确定要删除这些照片吗？"),
                                          QStringLiteral("确定"), QStringLiteral("取消"));
    DialogRoute *dialog = DialogRoute::open(prompt, DialogRoute::Options{});
    const QVariant answer = co_await dialog->result();
    // Only an explicit true goes on to delete; a dialog closed with no boolean answer counts as a
    // refusal.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    CustomLoading::show(QStringLiteral("处理中..."));
    const BatchOpResult result = co_await m_controller->batchDeleteSelectedItems();
    // The overlay is not tied to this page, so it is dismissed before the check whether the page
    // still exists.
    CustomLoading::dismiss();
    if (!self)
        co_return;
    // The select mode ends whatever the outcome, so after a failure the photos have to be picked
    // again.
    setSelectMode(false);
    // Full and partial success both reload, because photos have gone from the list; a timeout, an
    // offline result or another failure only shows a toast.
    if (result.success()) {
        showToast(QStringLiteral("删除照片成功"));
        m_work.start(m_controller->doRefresh());
    } else if (result.timeout()) {
        showToast(WindowMx::localized(QStringLiteral("toast_network_timeout")));
    } else if (result.offline()) {
        showToast(WindowMx::localized(QStringLiteral("toast_network_offline")));
    } else if (result.partSuccess()) {
        showToast(QStringLiteral("部分照片删除失败，请稍后再试"));
        m_work.start(m_controller->doRefresh());
    } else {
        showToast(QStringLiteral("删除文件失败，请稍后再试"));
    }
}

QCoro::Task<> MyPicturePage::openGallery(int group, int photo)
{
    const PictureItem *day = m_controller->at(group);
    // Covers a tap whose row or photo is no longer in the timeline.
    if (!day || photo < 0 || photo >= day->files.size())
        co_return;
    // Copied before the wait below, during which a reload could invalidate the day and its
    // entries.
    const NasFile tapped = day->files.at(photo).item->toNasFile();
    NasFileList list;
    list.files = m_controller->allFiles();
    // The gallery pages through all days as one list, so the day-relative position is turned into
    // a flat one. If the photo is not found, indexOf gives -1 and the gallery opens at 0.
    list.index = std::max(0, int(list.files.indexOf(tapped)));
    kit::Navigator *navigator = kit::Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<MyPicturePage> self(this);
    const QVariant result =
        co_await navigator->pushNamedForResult(QStringLiteral("/preview/photo/gallery"), QVariant::fromValue(list));
    // A result of true means something changed in the gallery; with false, or no boolean at all,
    // the list is kept as it is.
    if (!self || result.typeId() != QMetaType::Bool || !result.toBool())
        co_return;
    // As with uploads, the selection is saved before the refresh replaces the entries.
    if (m_controller->selectMode())
        m_controller->saveSelectItems();
    CustomLoading::show();
    co_await m_controller->doRefresh(true, {}, MyPictureController::kActionGallery);
    if (self)
        CustomLoading::dismiss();
}
