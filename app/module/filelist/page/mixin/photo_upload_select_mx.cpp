/*
 * Shows a bottom menu with one upload entry and leads from there to the file selector page. A tap
 * closes the menu and goes through bottomClick to openFileExplorer, which awaits the permission
 * and then the picker. push2FileSelector packs the chosen files with the host's root folder and
 * hands them to the host's navigation function. Menu and picker outlive single calls, so callbacks
 * and coroutine hold guarded pointers and check them before use.
 */
#include "module/filelist/page/mixin/photo_upload_select_mx.h"

#include "module/filelist/entity/file_select_bundle.h"
#include "module/filelist/widget/tap_area.h"

#include <common/logger/log.h>
#include <common/permission/permission_proxy.h>
#include <common/widget/dialog/dialog_route.h>
#include <common/widget/dialog/slide_up_panel_holder.h>
#include "module/filelist/file_list_const/file_list_const.h"
#include <common/widget/loading/custom_loading.h>
#include <common/widget/package_asset_image.h>
#include <common/widget/page/icon_tab_item.h>
#include <module/auth/repository/auth_repository.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

PhotoUploadSelectMx::PhotoUploadSelectMx(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

DialogRoute *PhotoUploadSelectMx::popPhotoUploadMenu()
{
    QWidget *window = m_host.window ? m_host.window() : nullptr;
    auto *holder = new SlideUpPanelHolder;
    holder->setObjectName(QStringLiteral("photoUploadMenuHolder"));
    // The holder takes the size the window has now; without a window it keeps its own size.
    if (window)
        holder->setFixedSize(window->size());
    auto *panel = new QWidget(holder);
    panel->setObjectName(QStringLiteral("photoUploadMenu"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The selector names the panel's object name, so the background and corners do not spread to
    // its children. The single arg() fills both %1 places.
    panel->setStyleSheet(
        QStringLiteral("#photoUploadMenu{background:white;border-top-left-radius:%1px;border-top-right-radius:%1px;}")
            .arg(15_r));
    holder->setPanel(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(30_w, 50_h, 30_w, 60_h);
    column->setSpacing(0);

    QPointer<PhotoUploadSelectMx> self(this);
    // The menu and this object can go away independently of each other, so the callbacks guard
    // each with its own pointer.
    QPointer<SlideUpPanelHolder> guard(holder);
    auto *entry = new IconTabItem(QStringLiteral("上传照片"), QStringLiteral("assets/images/file/ic_upload_photo.png"),
                                  [self, guard] {
                                      // Checked at the tap, not when the menu opens, so a change
                                      // in between counts. A suspended account gets the toast and
                                      // the menu stays open.
                                      if (AuthRepository::instance().isSuspended()) {
                                          showToast(QStringLiteral("已停机，无法上传"));
                                          return;
                                      }
                                      // The menu is closed before picking starts. The route is
                                      // looked up from the holder at this moment, since it does
                                      // not exist yet when the callback is made.
                                      if (guard)
                                          if (DialogRoute *route = DialogRoute::of(guard))
                                              route->pop();
                                      if (self)
                                          self->bottomClick({BottomAction::photo, self->m_host.root});
                                  });
    entry->setObjectName(QStringLiteral("photoUploadEntry"));
    column->addWidget(entry, 0, Qt::AlignHCenter);
    column->addSpacing(60_h);
    auto *close = new TapArea;
    close->setObjectName(QStringLiteral("photoUploadClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(34_w, 34_w);
    auto *closeImage = new QLabel(close);
    closeImage->setGeometry(0, 0, 34_w, 34_w);
    closeImage->setPixmap(
        PackageAssetImage(QStringLiteral("assets/images/file/ic_close.png")).pixmap(QSize(34_w, 34_w)));
    // The picture covers the whole tap area; letting mouse events through is what makes clicks
    // reach onTap.
    closeImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    close->onTap = [guard] {
        if (guard)
            if (DialogRoute *route = DialogRoute::of(guard))
                route->pop();
    };
    column->addWidget(close, 0, Qt::AlignHCenter);

    DialogRoute::Options options;
    options.barrierColor = 0xB3000000;
    options.barrierDismissible = true;
    options.durationMs = 500;
    DialogRoute *route = DialogRoute::open(holder, options, window);
    if (!route)
        return nullptr;
    // The panel slides only once the route is open, and takes the same 500 ms as the route.
    holder->slideIn(options.durationMs);
    return route;
}

// The returned task is not awaited: a QCoro task starts at once and runs on to its end without its
// handle.
void PhotoUploadSelectMx::bottomClick(BottomBundle<QString>)
{
    // The menu has one entry: whatever it says, images are picked.
    openFileExplorer();
}

QCoro::Task<> PhotoUploadSelectMx::openFileExplorer()
{
    // The guard lives in the coroutine frame, so it can still be tested after a suspension during
    // which this object was destroyed.
    QPointer<PhotoUploadSelectMx> self(this);
    const bool granted =
        co_await PermissionProxy::instance().checkUploadPermission(PermissionProxy::PickingType::image);
    if (!self)
        co_return;
    if (!granted) {
        CustomLoading::dismiss();
        co_return;
    }
    platform::FilePicker::Request request;
    request.type = platform::FilePicker::Type::image;
    request.allowMultiple = true;
    const std::optional<QList<platform::PlatformFile>> picked = co_await platform::FilePicker::pickFiles(request);
    // Dismissed before the checks, so the loading display also ends when the user cancels or the
    // page is gone.
    CustomLoading::dismiss();
    // No result and an empty list both count as a cancelled choice, so the selector is not opened
    // without files.
    if (!self || !picked || picked->isEmpty())
        co_return;
    push2FileSelector(*picked);
}

void PhotoUploadSelectMx::push2FileSelector(QList<platform::PlatformFile> files)
{
    FileSelectBundle bundle;
    bundle.action = FileSelectAction::upload;
    // The list is stored under its exact type, so the receiver has to take it out as
    // QList<platform::PlatformFile>.
    bundle.data = QVariant::fromValue(files);
    bundle.directory = m_host.root;
    bundle.pickType = int(platform::FilePicker::Type::image);
    // A host without a navigation function drops the selection silently.
    if (m_host.pushNamed)
        m_host.pushNamed(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
}
