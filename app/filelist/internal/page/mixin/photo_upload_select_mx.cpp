/*
 * Runs the photo upload as a chain: popPhotoUploadMenu builds the panel, its entry calls
 * bottomClick, which starts the openFileExplorer coroutine in m_work, and that hands the picked
 * files to push2FileSelector. The window, the route opener, the target folder and the login come
 * from the Host given at construction. Both the tap and the pick can come after this object has
 * gone, so each is guarded by a QPointer before members are touched.
 */
#include "filelist/internal/page/mixin/photo_upload_select_mx.h"

#include <list_kit/page_mixins.h>

#include <protocol/entity/file_select_bundle.h>

#include <core/logger/log.h>
#include <widget/permission/permission_proxy.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/icon_tab_item.h>
#include <login/repository/login_state.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

PhotoUploadSelectMx::PhotoUploadSelectMx(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

DialogRoute *PhotoUploadSelectMx::popPhotoUploadMenu()
{
    QWidget *window = m_host.window ? m_host.window() : nullptr;
    // buildMenuPanel sets column through a reference; the entry and the close button below are
    // added to that layout.
    QVBoxLayout *column = nullptr;
    SlideUpPanelHolder *holder =
        FileListBottomMx::buildMenuPanel(window, QStringLiteral("photoUploadMenu"), 60_h, column);

    // The entry's callback runs at some later tap, so it captures guarded pointers to this object
    // and to the panel instead of raw ones.
    QPointer<PhotoUploadSelectMx> self(this);
    QPointer<SlideUpPanelHolder> guard(holder);
    auto *entry = new IconTabItem(FileListBottomMx::label(BottomAction::photo),
                                  FileListBottomMx::icon(BottomAction::photo), [self, guard] {
                                      const LoginState *login = self ? self->m_host.login.data() : nullptr;
                                      if (!FileListBottomMx::closeMenuUnlessSuspended(
                                              login, guard, FileListBottomMx::refusal(BottomAction::photo)))
                                          return;
                                      // Tested again after the menu was closed, because the login
                                      // lookup above only falls back to null when this object is
                                      // gone and does not end the callback.
                                      if (self)
                                          self->bottomClick({BottomAction::photo, self->m_host.root});
                                  });
    entry->setObjectName(QStringLiteral("photoUploadEntry"));
    column->addWidget(entry, 0, Qt::AlignHCenter);
    column->addSpacing(60_h);
    column->addWidget(FileListBottomMx::buildMenuClose(QStringLiteral("photoUploadClose"), guard), 0, Qt::AlignHCenter);
    return FileListBottomMx::openMenuPanel(holder, window);
}

void PhotoUploadSelectMx::bottomClick(BottomBundle<QString>)
{
    // The menu has one entry: whatever it says, images are picked.
    m_work.start(openFileExplorer());
}

QCoro::Task<> PhotoUploadSelectMx::openFileExplorer()
{
    QPointer<PhotoUploadSelectMx> self(this);
    QCoro::Task<std::optional<QList<platform::PlatformFile>>> picking =
        FileListBottomMx::pickUploadFiles(QPointer<QObject>(this), QString(), true, platform::FilePicker::Type::image);
    // The coroutine is suspended here for as long as the user takes to pick. Only a missing value
    // ends it below; a list that is present is passed on, even an empty one.
    const std::optional<QList<platform::PlatformFile>> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    push2FileSelector(*picked);
}

void PhotoUploadSelectMx::push2FileSelector(QList<platform::PlatformFile> files)
{
    FileSelectBundle bundle;
    bundle.action = FileSelectAction::upload;
    // The list is wrapped in a QVariant inside the bundle, and the bundle in another one, because
    // pushNamed takes its arguments as a single QVariant.
    bundle.data = QVariant::fromValue(files);
    bundle.directory = m_host.root;
    bundle.pickType = int(platform::FilePicker::Type::image);
    if (m_host.pushNamed)
        m_host.pushNamed(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
}
