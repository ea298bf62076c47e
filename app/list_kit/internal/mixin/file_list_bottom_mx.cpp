/*
 * Drives the add menu of a file list: the round button, the slide-up panel of actions, and the
 * work each action starts. A tile checks for a suspended account, pops the panel and hands its
 * action to bottomClick. Uploads then pass through the permission check, the system picker and the
 * selector page, while a new folder goes through an input dialog and the view model's createDir.
 * These steps are coroutines that can outlast the page, so they test a QPointer after suspending
 * and before touching members. The panel helpers take all they need as arguments, and
 * openMenuPanel also serves FilePageEx's download panel.
 */
#include "list_kit/page_mixins.h"

#include <core/generated/l10n.h>
#include <widget/button/tap_area.h>
#include <core/file_types/file_types.h>
#include <protocol/entity/file_select_bundle.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>

#include <core/logger/log.h>
#include <core/utils/method_timer.h>
#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <widget/input/common_input_dialog.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/icon_tab_item.h>
#include <widget/permission/permission_proxy.h>

#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The permission kinds are coarser than the picker's: custom falls under any, so the video pick by
// suffix list in bottomClick asks for the general permission, not the video one.
PermissionProxy::PickingType permissionType(FileListBottomMx::PickingType type)
{
    switch (type) {
        case FileListBottomMx::PickingType::image:
            return PermissionProxy::PickingType::image;
        case FileListBottomMx::PickingType::video:
            return PermissionProxy::PickingType::video;
        default:
            return PermissionProxy::PickingType::any;
    }
}

}  // namespace

// Taking the focus from the input widget is what lets the on-screen keyboard go away. Outside iOS
// this happens only when force is set; the log line is written either way.
void hideKeyboardIfNecessary(bool force)
{
    Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("hide keyboard"));
    if (!platform::Platform::isIOS() && !force)
        return;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

FileListBottomMx::FileListBottomMx(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

QList<BottomAction> FileListBottomMx::actions()
{
    QList<BottomAction> list{BottomAction::photo, BottomAction::video, BottomAction::file, BottomAction::folder};
    // Needs both the feature switch and an area other than Chongqing. Being appended last, the
    // entry leaves the other tiles in their places.
    if (FeatureManager::isCloudReviewEnable() && !AreaLbsManager::instance().isChongqing())
        list << BottomAction::halvoKeep;
    return list;
}

QString FileListBottomMx::label(BottomAction action)
{
    // Without a default label the compiler can warn when a new action has no text; the return
    // after the switch catches values outside the enum. icon follows the same pattern.
    switch (action) {
        case BottomAction::photo:
            return QStringLiteral("上传照片");
        case BottomAction::video:
            return QStringLiteral("上传视频");
        case BottomAction::file:
            return QStringLiteral("上传文件");
        case BottomAction::folder:
            return QStringLiteral("新建文件夹");
        case BottomAction::halvoKeep:
            return QStringLiteral("云回看转存");
    }
    return {};
}

QString FileListBottomMx::icon(BottomAction action)
{
    switch (action) {
        case BottomAction::photo:
            return QStringLiteral("assets/images/file/ic_upload_photo.png");
        case BottomAction::video:
            return QStringLiteral("assets/images/file/ic_upload_video.png");
        case BottomAction::file:
            return QStringLiteral("assets/images/file/ic_upload_file.png");
        case BottomAction::folder:
            return QStringLiteral("assets/images/file/ic_create_folder.png");
        case BottomAction::halvoKeep:
            return QStringLiteral("assets/images/file/ic_halvo.png");
    }
    return {};
}

TapArea *FileListBottomMx::buildAddButton(QWidget *parent, const QString &objectName)
{
    auto *add = new TapArea(parent);
    add->setObjectName(objectName);
    add->setFixedSize(78_w, 78_w);
    add->setCursor(Qt::PointingHandCursor);
    auto *addImage = new QLabel(add);
    addImage->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_bottom_add.png")).pixmap(QSize(78_w, 78_w)));
    addImage->setGeometry(0, 0, 78_w, 78_w);
    // The image covers the whole button, so it is made transparent to the mouse and the TapArea
    // beneath receives the taps.
    addImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    return add;
}

// The button belongs to the page, not to the body, so the body's lower edge is mapped into page
// coordinates; mapTo needs the page to be an ancestor of the body. On a page 400 wide a button of
// 78 gets x = 400 - 16 - 78 = 306. This is a plain move, so it has to be repeated whenever the
// page or the body changes size.
void FileListBottomMx::placeAddButton(QWidget *button, const QWidget *body)
{
    QWidget *page = button ? button->parentWidget() : nullptr;
    if (!page || !body)
        return;
    const int bottom = body->mapTo(page, QPoint(0, body->height())).y();
    button->move(page->width() - 16 - button->width(), bottom - 16 - 10_h - button->height());
    // Siblings created later are stacked above the button and would cover it.
    button->raise();
}

// The menu opener is passed as the follow-up to dismissing the smart guide, so the guide is dealt
// with before the panel appears. The view model is tested at the tap and the page only when the
// follow-up runs, since either may be gone by then.
TapArea *FileListBottomMx::buildAddButton(QWidget *parent, const QString &objectName, FileListVModel *vmodel,
                                          std::function<void()> openMenu)
{
    TapArea *add = buildAddButton(parent, objectName);
    QPointer<QWidget> page(parent);
    QPointer<FileListVModel> guide(vmodel);
    add->onTap = [page, guide, openMenu] {
        if (!guide)
            return;
        guide->work().start(guide->tryDismissSmartGuide(), [page, openMenu] {
            if (page && openMenu)
                openMenu();
        });
    };
    return add;
}

QString FileListBottomMx::refusal(BottomAction action)
{
    switch (action) {
        case BottomAction::folder:
            return QStringLiteral("已停机，无法新建");
        case BottomAction::halvoKeep:
            return QStringLiteral("已停机，无法转存");
        default:
            return QStringLiteral("已停机，无法上传");
    }
}

// Builds an empty sheet and hands its layout back through column for the caller to fill. The
// holder takes the window's full size, while the panel inside it carries the white background.
// Nothing is shown until the holder goes to openMenuPanel.
SlideUpPanelHolder *FileListBottomMx::buildMenuPanel(QWidget *window, const QString &name, int bottomMargin,
                                                     QVBoxLayout *&column)
{
    auto *holder = new SlideUpPanelHolder;
    holder->setObjectName(name + QStringLiteral("Holder"));
    if (window)
        holder->setFixedSize(window->size());
    auto *panel = new QWidget(holder);
    panel->setObjectName(name);
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector confines the style to the panel; a bare rule would pass the background and
    // the radii on to its children. The single arg(15_r) fills both %2 places.
    panel->setStyleSheet(
        QStringLiteral("#%1{background:white;border-top-left-radius:%2px;border-top-right-radius:%2px;}")
            .arg(name)
            .arg(15_r));
    holder->setPanel(panel);
    column = new QVBoxLayout(panel);
    column->setContentsMargins(30_w, 50_h, 30_w, bottomMargin);
    column->setSpacing(0);
    return holder;
}

// The route is looked up at tap time because the button is built before openMenuPanel creates it.
// A panel that is already gone makes the tap do nothing.
QWidget *FileListBottomMx::buildMenuClose(const QString &objectName, QPointer<SlideUpPanelHolder> menu)
{
    auto *close = new TapArea;
    close->setObjectName(objectName);
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(34_w, 34_w);
    auto *closeImage = new QLabel(close);
    closeImage->setGeometry(0, 0, 34_w, 34_w);
    closeImage->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_close.png")).pixmap(QSize(34_w, 34_w)));
    closeImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    close->onTap = [menu] {
        if (menu)
            if (DialogRoute *route = DialogRoute::of(menu))
                route->pop();
    };
    return close;
}

DialogRoute *FileListBottomMx::openMenuPanel(SlideUpPanelHolder *holder, QWidget *window)
{
    DialogRoute::Options options;
    // The colour is ARGB: 0xB3 is 179 of 255, so the barrier is black at about 70 %.
    options.barrierColor = 0xB3000000;
    options.barrierDismissible = true;
    options.durationMs = 500;
    DialogRoute *route = DialogRoute::open(holder, options, window);
    if (!route)
        return nullptr;
    // Runs only once the route exists, with the same duration the route was given, so panel and
    // route keep the same pace.
    holder->slideIn(options.durationMs);
    return route;
}

// Returns true when the action may go on. A suspended account gets the refusal as a toast and the
// panel stays open; otherwise the panel is popped first, so the page or dialog that the action
// opens does not compete with it. A null login counts as not suspended.
bool FileListBottomMx::closeMenuUnlessSuspended(const LoginState *login, QPointer<SlideUpPanelHolder> menu,
                                                const QString &refusal)
{
    if (login && login->isSuspended()) {
        showToast(refusal);
        return false;
    }
    if (menu)
        if (DialogRoute *route = DialogRoute::of(menu))
            route->pop();
    return true;
}

DialogRoute *FileListBottomMx::showTransferDialog()
{
    QWidget *window = m_host.window ? m_host.window() : nullptr;
    QVBoxLayout *column = nullptr;
    SlideUpPanelHolder *holder = buildMenuPanel(window, QStringLiteral("transferPanel"), 30_h, column);

    const QList<BottomAction> entries = m_host.entries ? m_host.entries() : actions();
    // Four columns of square cells; fewer entries keep their size and stand in the middle, so one
    // entry is a tile, not a sheet-sized cell.
    const int columns = std::max(1, std::min(int(entries.size()), 4));
    // A cell is a quarter of the window less its two side margins, whatever the number of entries:
    // 360 wide with margins of 30 gives 300 / 4 = 75. Without a window the design width stands in.
    // Five entries still make four columns, so the fifth lands in row 1, column 0.
    const int cell = ((window ? window->width() : kit::ScreenUtil::kDesignSize.width()) - 2 * 30_w) / 4;
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    QPointer<FileListBottomMx> self(this);
    QPointer<SlideUpPanelHolder> guard(holder);
    for (int i = 0; i < entries.size(); ++i) {
        const BottomAction action = entries.at(i);
        // The handler captures guarded pointers, because the panel and the mixin may each go
        // first, and self is tested again after the menu has been popped.
        auto *tile = new IconTabItem(label(action), icon(action), [self, guard, action] {
            const LoginState *login = self && self->m_host.vmodel ? self->m_host.vmodel->login() : nullptr;
            if (!closeMenuUnlessSuspended(login, guard, refusal(action)))
                return;
            if (self)
                self->bottomClick({action, self->m_host.vmodel.data()});
        });
        tile->setObjectName(QStringLiteral("bottomAction%1").arg(int(action)));
        tile->setFixedSize(cell, cell);
        grid->addWidget(tile, i / columns, i % columns);
    }
    column->addLayout(grid);
    column->setAlignment(grid, Qt::AlignHCenter);
    column->addSpacing(30_h);
    column->addWidget(buildMenuClose(QStringLiteral("transferPanelClose"), guard), 0, Qt::AlignHCenter);
    return openMenuPanel(holder, window);
}

// Repeats the suspension test silently, so a call that does not come through a tile is held back
// as well. The pickers are only started here and run on in m_work; the log line therefore records
// the click, not the end of the work.
void FileListBottomMx::bottomClick(BottomBundle<FileListVModel *> bundle)
{
    const LoginState *login = m_host.vmodel ? m_host.vmodel->login() : nullptr;
    if (login && login->isSuspended())
        return;
    switch (bundle.action) {
        case BottomAction::file:
            m_work.start(openFileExplorer({}, true, PickingType::any));
            break;
        case BottomAction::video:
            // iOS is asked for its own video type. Elsewhere the video suffixes travel as one
            // comma-joined string, which pickUploadFiles splits again.
            if (platform::Platform::isIOS())
                m_work.start(openFileExplorer({}, false, PickingType::video));
            else
                m_work.start(
                    openFileExplorer(FileTypes::videoSuffix().join(QLatin1Char(',')), true, PickingType::custom));
            break;
        case BottomAction::photo:
            m_work.start(openFileExplorer({}, false, PickingType::image));
            break;
        case BottomAction::folder:
            createFolder();
            break;
        case BottomAction::halvoKeep:
            if (m_host.openCloudReviewList)
                m_host.openCloudReviewList();
            break;
    }
    Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("click bottom item ") + label(bundle.action));
}

// Asks for permission, then shows the system picker. nullopt stands for a refused permission, a
// cancelled or empty pick, or an owner that has gone, so a returned list holds at least one file.
QCoro::Task<std::optional<QList<platform::PlatformFile>>> FileListBottomMx::pickUploadFiles(QPointer<QObject> owner,
                                                                                            QString allowedExtensions,
                                                                                            bool allowCompression,
                                                                                            PickingType type)
{
    const bool granted = co_await PermissionProxy::instance().checkUploadPermission(permissionType(type));
    if (!owner)
        co_return std::nullopt;
    if (!granted) {
        CustomLoading::dismiss();
        co_return std::nullopt;
    }
    platform::FilePicker::Request request;
    request.type = type;
    request.allowMultiple = true;
    request.allowCompression = allowCompression;
    request.locale = S::defaultLocale();
    if (!allowedExtensions.isEmpty()) {
        // Spaces are removed and empty parts skipped, so "mp4, mov," yields mp4 and mov. With no
        // extensions at all the request's list stays untouched.
        for (const QString &ext :
             allowedExtensions.remove(QLatin1Char(' ')).split(QLatin1Char(','), Qt::SkipEmptyParts))
            request.allowedExtensions << ext;
    }
    std::optional<QList<platform::PlatformFile>> picked = co_await platform::FilePicker::pickFiles(request);
    // Dismissed before the owner is tested, so the overlay also goes away when the page was closed
    // behind the picker.
    CustomLoading::dismiss();
    if (!owner || !picked || picked->isEmpty())
        co_return std::nullopt;
    co_return picked;
}

QCoro::Task<> FileListBottomMx::openFileExplorer(QString allowedExtensions, bool allowCompression, PickingType type)
{
    QPointer<FileListBottomMx> self(this);
    QCoro::Task<std::optional<QList<platform::PlatformFile>>> picking =
        pickUploadFiles(QPointer<QObject>(this), std::move(allowedExtensions), allowCompression, type);
    const std::optional<QList<platform::PlatformFile>> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    // Started as a task of its own, so this one can finish. self must be tested first, because
    // m_work is a member of the mixin.
    self->m_work.start(push2FileSelector(*picked, type));
}

QCoro::Task<> FileListBottomMx::push2FileSelector(QList<platform::PlatformFile> files, PickingType type)
{
    QPointer<FileListBottomMx> self(this);
    // The read test is made on Android for a pick of exactly one file; a negative answer ends in a
    // toast and no page is pushed. It suspends, which is why self is tested before the members are
    // read below.
    if (platform::Platform::isAndroid() && files.size() == 1) {
        const bool readable = co_await canFileRead(files.first().path);
        if (!self)
            co_return;
        if (!readable) {
            showToast(QStringLiteral("该文件无访问权限，请选择其他文件"));
            co_return;
        }
    }
    FileSelectBundle bundle;
    bundle.action = FileSelectAction::upload;
    bundle.data = QVariant::fromValue(files);
    // The selector starts in the list's current directory, or at the root when there is no view
    // model or it has no directory.
    bundle.directory = m_host.vmodel ? m_host.vmodel->directory().value_or(kRootDir) : kRootDir;
    bundle.pickType = int(type);
    if (m_host.pushNamed)
        m_host.pushNamed(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
    MethodTimer::startTimer(QStringLiteral("selectRender"), QStringLiteral("选择文件"));
}

void FileListBottomMx::createFolder()
{
    QPointer<FileListBottomMx> self(this);
    // The callback is a constructor argument, written before the dialog's address is known, so it
    // reads the pointer later through this shared holder. The QPointer inside turns null if the
    // dialog is deleted.
    auto holder = std::make_shared<QPointer<CommonInputDialog>>();
    auto *dialog = new CommonInputDialog(
        [self, holder](InputResult result) {
            if (self)
                self->m_work.start(self->handleCreateFolderResult(*holder, result));
        },
        QStringLiteral("请输入新文件夹的名称"), QStringLiteral("新建文件夹"), QStringLiteral("新建文件夹"),
        QStringLiteral("取消"), QStringLiteral("确定"), this);
    *holder = dialog;
    DialogRoute *route = dialog->open();
    if (!route) {
        dialog->deleteLater();
        return;
    }
    // From here the dialog's life follows the route's. With the dialog as receiver, the connection
    // also ends by itself if the dialog goes first.
    connect(route, &QObject::destroyed, dialog, &QObject::deleteLater);
    emit createFolderDialogOpened(dialog);
}

// The dialog is closed from here only on code 0, so a refused or duplicate name leaves it to be
// corrected. createFolderDone carries the answer's code, or -1 for an illegal name, an error that
// came with its own text, or a code that is not a number. Cancelling, a missing view model and a
// mixin destroyed during the wait emit nothing.
QCoro::Task<> FileListBottomMx::handleCreateFolderResult(QPointer<CommonInputDialog> dialog, InputResult result)
{
    if (result.code == InputCode::cancel)
        co_return;
    QPointer<FileListBottomMx> self(this);
    QPointer<FileListVModel> vmodel = m_host.vmodel;
    if (!vmodel)
        co_return;
    // "." and ".." would name the folder itself or its parent, not a new folder.
    const QString name = result.input.value_or(QString());
    if (name == QStringLiteral(".") || name == QStringLiteral("..")) {
        showToast(kFileNameIllegal);
        emit createFolderDone(-1);
        co_return;
    }
    CustomLoading::show();
    const QString directory = vmodel->buildDirectory(result.input);
    const NasResult answer = co_await vmodel->createDir(directory);
    CustomLoading::dismiss();
    if (!self)
        co_return;
    // The text of a successful answer ("success") and of the existence query is no failure.
    const QString message = answer.message;
    // An answer of "7" with a text shows that text and reports -1; "7" without a text passes
    // through to showErrorToast and reports 7. Codes 0 and 5 continue either way, because the
    // branches below have their own messages for them.
    if (!message.isEmpty() && answer.code != QStringLiteral("0") && answer.code != QStringLiteral("5")) {
        showToast(message);
        emit createFolderDone(-1);
        co_return;
    }
    bool ok = false;
    const int code = answer.code.toInt(&ok);
    if (ok && code == 0) {
        if (dialog)
            dialog->close();
        showToast(QStringLiteral("创建目录成功"));
    } else if (ok && code == 5) {
        showToast(QStringLiteral("已有相同名字的文件夹"));
        hideKeyboardIfNecessary();
    } else {
        // A code that does not parse is shown as 4, while the signal below reports it as -1.
        FilePageEx::showErrorToast(ok ? code : 4);
    }
    emit createFolderDone(ok ? code : -1);
}
