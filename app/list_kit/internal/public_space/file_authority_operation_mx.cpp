/*
 * Runs the "more" menu of an entry in the shared space. moreTap() asks the controller of the
 * entry's path for the right, alertFileOperate() then opens a panel with the entries that fit the
 * file, and a tap closes the panel before itemClick() starts the chosen action. File actions run
 * as tasks on m_work, while the access setting opens its own page. The view model, owner and
 * controllers are held weakly across waits and taps, since the page behind them may close
 * meanwhile.
 */
#include "list_kit/page_mixins.h"

#include "list_kit/internal/public_space/more_item_action.h"

#include "list_kit/internal/public_space/account_authority_setting_widget.h"
#include "list_kit/internal/public_space/file_operation_util.h"

#include <auth/page/account_authority_controller.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_base_vmodel.h>

#include <core/logger/log.h>
#include <thumbnail/file_thumbnail_view_model.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/thumbnail/file_thumbnail_widget.h>
#include <widget/widget_style.h>
#include <widget/button/tap_area.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Text for the log. The enumerator for delete has an underscore because the plain word is a C++
// keyword; it leaves the switch for the last return, which writes the name without it. With no
// default label, a compiler can warn about an enumerator that is not handled.
QString moreItemActionText(MoreItemAction action)
{
    switch (action) {
        case MoreItemAction::authority_setting:
            return QStringLiteral("MoreItemAction.authority_setting");
        case MoreItemAction::download:
            return QStringLiteral("MoreItemAction.download");
        case MoreItemAction::move:
            return QStringLiteral("MoreItemAction.move");
        case MoreItemAction::rename:
            return QStringLiteral("MoreItemAction.rename");
        case MoreItemAction::delete_:
            break;
    }
    return QStringLiteral("MoreItemAction.delete");
}

namespace {

// The noun for messages about the entry. Without isFile it is called a folder, as in entries().
QString operateKindOf(const NasFile &file)
{
    return file.isFile.value_or(false) ? QStringLiteral("文件") : QStringLiteral("文件夹");
}

// Takes the bare icon name: ic_file_move becomes assets/images/public_space/ic_file_move.png.
QString publicSpaceAsset(const QString &icon)
{
    return QStringLiteral("assets/images/public_space/") + icon + QStringLiteral(".png");
}

}  // namespace

// The owner is the QObject parent and is also kept apart, because controllerFor() passes it on as
// the owner of the controllers.
FileAuthorityOperationMx::FileAuthorityOperationMx(QPointer<FileBaseVModel> vmodel, QObject *owner)
    : QObject(owner), m_vmodel(std::move(vmodel)), m_owner(owner)
{
}

// Registers the controller under the intact path, the same key AccountAuthoritySettingWidget uses
// to find it; both must be changed together. This object stands in for a missing owner, and the
// login is null once the view model is gone.
AccountAuthorityController *FileAuthorityOperationMx::controllerFor(const NasFile &file)
{
    return AccountAuthorityController::put(file.intactPath().value_or(QString()), m_owner ? m_owner.data() : this,
                                           m_vmodel ? m_vmodel->login() : nullptr);
}

// Calls controllerFor() only so that the controller is registered; the answer itself depends on
// the path alone, and is false without a view model.
bool FileAuthorityOperationMx::buildMoreIcon(const NasFile &file)
{
    controllerFor(file);
    return m_vmodel && AccountAuthorityController::shouldShowMoreBtn(file.path);
}

QCoro::Task<bool> FileAuthorityOperationMx::checkAuthority(NasFile file)
{
    // A weak pointer, because the controller may be destroyed while the check is awaited. That
    // case counts as refused, without a toast.
    QPointer<AccountAuthorityController> controller = controllerFor(file);
    const AuthorityCheck check = co_await controller->checkEntryAuthority(file);
    if (!controller)
        co_return false;
    // The caller gets just a bool; the reason for the refusal is told to the user here.
    if (check != AuthorityCheck::allowed) {
        showToast(authorityDeniedText(check));
        co_return false;
    }
    co_return true;
}

// The file is taken by value, as the coroutine goes on after the caller has returned.
QCoro::Task<> FileAuthorityOperationMx::moreTap(NasFile file)
{
    QPointer<FileAuthorityOperationMx> self(this);
    QPointer<AccountAuthorityController> controller = controllerFor(file);
    // The right is read for the item tapped now, not taken from an earlier answer.
    co_await controller->checkAuthority();
    // Both may have gone during the wait. hasAuthority() is asked only after it, so that it
    // reflects the check just made.
    if (!self || !controller)
        co_return;
    if (!controller->hasAuthority()) {
        // For a folder the message reads 您暂无该文件夹的操作权限.
        showToast(QStringLiteral("您暂无该") + operateKindOf(file) + QStringLiteral("的操作权限"));
        co_return;
    }
    alertFileOperate(file);
}

// A file gets download, move, rename, delete. A folder gets move, rename, delete, with the access
// setting in front if its path allows that. The list order is the order in the panel.
QList<MoreItemBundle> FileAuthorityOperationMx::entries(const NasFile &file)
{
    const bool isFile = file.isFile.value_or(false);
    QList<MoreItemBundle> list;
    if (!isFile && AccountAuthorityController::shouldShowAuthoritySetting(file.path))
        list << MoreItemBundle{MoreItemAction::authority_setting, QStringLiteral("访问权限设置"),
                               QStringLiteral("ic_authority_setting")};
    if (isFile)
        list << MoreItemBundle{MoreItemAction::download, QStringLiteral("下载"), QStringLiteral("ic_file_download")};
    list << MoreItemBundle{MoreItemAction::move, QStringLiteral("移动"), QStringLiteral("ic_file_move")}
         << MoreItemBundle{MoreItemAction::rename, QStringLiteral("重命名"), QStringLiteral("ic_file_rename")}
         << MoreItemBundle{MoreItemAction::delete_, QStringLiteral("删除"), QStringLiteral("ic_file_delete")};
    return list;
}

// Returns null if the view model is gone or the route could not be opened; panelOpened() is
// emitted only for a panel that is on screen.
DialogRoute *FileAuthorityOperationMx::alertFileOperate(const NasFile &file)
{
    // The file actions work through the view model, so no menu is offered once it is gone.
    if (!m_vmodel)
        return nullptr;
    QWidget *window = ModuleWindow::get();
    auto *holder = new SlideUpPanelHolder;
    holder->setObjectName(QStringLiteral("moreItemPanelHolder"));
    if (window)
        holder->setFixedSize(window->size());
    QWidget *panel = buildFloatingContent(file, holder);
    holder->setPanel(panel);
    DialogRoute *route = FileListBottomMx::openMenuPanel(holder, window);
    if (!route)
        return nullptr;
    emit panelOpened(route);
    return route;
}

// The parent is the holder that later receives the panel. Only the upper corners are round, as the
// panel sits at the lower edge of the window.
QWidget *FileAuthorityOperationMx::buildFloatingContent(const NasFile &file, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("moreItemPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#moreItemPanel{background:white;border-top-left-radius:%1px;border-top-right-radius:%1px;}")
            .arg(15_r));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 21_h);
    column->setSpacing(0);
    column->addWidget(buildFileHeader(file));
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    column->addWidget(divider);
    for (const MoreItemBundle &bundle : entries(file)) column->addWidget(buildItem(file, bundle));
    return panel;
}

// Thumbnail, name, time and size of the entry, with the close button on the right.
QWidget *FileAuthorityOperationMx::buildFileHeader(const NasFile &file)
{
    using namespace WidgetStyle;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("moreItemHeader"));
    header->setFixedHeight(70_h);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(10_w);
    auto *thumbnail = new FileThumbnailWidget(
        FileThumbnailViewModel::fromNasFile(file, m_vmodel ? m_vmodel->login() : nullptr), 32_w, 32_w);
    row->addWidget(thumbnail, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto *name = new QLabel;
    name->setObjectName(QStringLiteral("moreItemName"));
    TextStyle{16, 400, 0xFF222222}.apply(name);
    // The name is cut to 260_w using the label's own font, so the text style has to be applied
    // first; otherwise the width would be measured with the default font.
    name->setText(QFontMetrics(name->font()).elidedText(file.name.value_or(QString()), Qt::ElideRight, 260_w));
    texts->addStretch(1);
    texts->addWidget(name);
    auto *detail = new QHBoxLayout;
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(10_w);
    auto *time = new QLabel(file.formatTime());
    TextStyle{12, 400, 0xFFAFB3BF}.apply(time);
    detail->addWidget(time);
    // An entry without a size text gets no label at all, so no empty gap follows the time.
    if (const std::optional<QString> size = file.formatSize()) {
        auto *sizeLabel = new QLabel(*size);
        TextStyle{12, 400, 0xFF8B909F}.apply(sizeLabel);
        detail->addWidget(sizeLabel);
    }
    detail->addStretch(1);
    texts->addLayout(detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    auto *close = new TapArea;
    close->setObjectName(QStringLiteral("moreItemClose"));
    // Taller than the picture by 21 pixels, which makes the space above it react to taps as well.
    close->setFixedSize(20_w, 20_w + 21);
    auto *image = new QLabel(close);
    image->setGeometry(0, 21, 20_w, 20_w);
    image->setPixmap(PackageAssetImage(publicSpaceAsset(QStringLiteral("ic_file_close"))).pixmap(QSize(20_w, 20_w)));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The header serves to find the route, but only at the time of the tap, when the panel is part
    // of one.
    QPointer<QWidget> guard(header);
    close->onTap = [guard] {
        if (guard)
            if (DialogRoute *route = DialogRoute::of(guard))
                route->pop();
    };
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

// The object name ends in the enumerator's number, so a new order of MoreItemAction renames the
// entries.
QWidget *FileAuthorityOperationMx::buildItem(const NasFile &file, const MoreItemBundle &bundle)
{
    using namespace WidgetStyle;
    auto *item = new TapArea;
    item->setObjectName(QStringLiteral("moreItem%1").arg(int(bundle.action)));
    item->setFixedHeight(50);
    item->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(15, 0, 15, 0);
    row->setSpacing(15);
    auto *icon = new QLabel;
    icon->setFixedSize(20_w, 20_w);
    icon->setPixmap(PackageAssetImage(publicSpaceAsset(bundle.icon)).pixmap(QSize(20_w, 20_w)));
    row->addWidget(icon);
    auto *title = new QLabel(bundle.title);
    TextStyle{16, 400, 0xFF333333}.apply(title);
    row->addWidget(title, 1);
    // Two guards with separate lives: the item goes with the panel, while this object is needed
    // after the panel has closed. File and bundle are copied for the same reason.
    QPointer<FileAuthorityOperationMx> self(this);
    QPointer<QWidget> guard(item);
    item->onTap = [self, guard, file, bundle] {
        // The panel closes before the entry acts.
        if (guard)
            if (DialogRoute *route = DialogRoute::of(guard))
                route->pop();
        if (self)
            self->itemClick(file, bundle);
    };
    return item;
}

// Carries out one menu entry. Nothing is returned; the tasks started here go on after the call.
void FileAuthorityOperationMx::itemClick(const NasFile &file, const MoreItemBundle &bundle)
{
    Log::shared().info(QStringLiteral("fileOp"),
                       QStringLiteral("more item click ") + moreItemActionText(bundle.action));
    // The file operations take a selection, so the single file is wrapped in a list of one.
    const QList<SelectItem<NasFile>> items{SelectItem<NasFile>{false, file}};
    switch (bundle.action) {
        case MoreItemAction::authority_setting: {
            AccountAuthorityController *controller = controllerFor(file);
            // The overlay stays while the sub-accounts and their rights are read.
            QObject::disconnect(controller, &AccountAuthorityController::fetchingChanged, nullptr, nullptr);
            QObject::connect(controller, &AccountAuthorityController::fetchingChanged, controller,
                             [](bool fetching) { fetching ? CustomLoading::show() : CustomLoading::dismiss(); });
            // Comes after the connection, so that a signal sent right at the start of the fetch is
            // not missed. The page is pushed without waiting and fills its rows when the
            // controller reports.
            controller->fetchAccounts();
            if (kit::Navigator *navigator = Global::currentState())
                navigator->push(new AccountAuthoritySettingWidget(file),
                                QStringLiteral("AccountAuthoritySettingWidget"));
            break;
        }
        case MoreItemAction::download:
            // The download gets just the login, null if the view model is gone; the other three
            // actions get the view model itself.
            m_work.start(downloadFiles(items, m_vmodel ? m_vmodel->login() : nullptr));
            break;
        case MoreItemAction::move:
            m_work.start(moveFiles(items, m_vmodel));
            break;
        case MoreItemAction::rename:
            m_work.start(renameFiles(items, m_vmodel));
            break;
        case MoreItemAction::delete_:
            m_work.start(deleteFiles(items, m_vmodel));
            break;
    }
}
