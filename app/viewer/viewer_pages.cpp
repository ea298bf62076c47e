/*
 * Turns route arguments into page widgets, one function per route. Most functions only construct
 * the page and hand it back without giving it a parent, so placing and owning it is up to the
 * caller. Two do more: the gallery is wrapped so that it can answer the system back itself, and
 * the error page has its share signal joined to the caller's handler.
 */
#include "viewer/viewer_pages.h"

#include "viewer/internal/error/file_item_build_error_page.h"
#include "viewer/internal/photo_browser/local_photo_view_page.h"
#include "viewer/internal/photo_browser/photo_gallery_page.h"
#include "viewer/internal/player/audio_play_page.h"
#include "viewer/internal/player/local_audio_play_page.h"
#include "viewer/internal/reader/doc_preview_page.h"
#include "viewer/internal/reader/local_doc_preview_page.h"

#include <widget/window_mx.h>

#include <QPointer>

namespace {
// The guarded pointer is a parameter and so is kept in the coroutine's own frame. A gallery that
// is already gone gives nullopt instead of a call on a dead page.
QCoro::Task<std::optional<bool>> galleryWillPop(QPointer<PhotoGalleryPage> page)
{
    if (!page)
        co_return std::nullopt;
    co_return co_await page->onWillPop();
}
}  // namespace

namespace ViewerPages {

QWidget *onlineAudio(const QVariant &arguments, LoginState *login, DownloadManager *downloads)
{
    return new AudioPlayPage(arguments, login, downloads);
}

QWidget *localAudio(const QVariant &arguments)
{
    return new LocalAudioPlayPage(arguments);
}

QWidget *onlineDoc(const QVariant &arguments, LoginState *login)
{
    return new DocPreviewPage(arguments, login);
}

QWidget *localDoc(const QVariant &arguments)
{
    return new LocalDocPreviewPage(arguments);
}

QWidget *localPhoto(const QVariant &arguments)
{
    return new LocalPhotoViewPage(arguments);
}

QWidget *photoGallery(const QVariant &arguments, LoginState *login)
{
    auto *gallery = new PhotoGalleryPage(arguments, login);
    // The closure holds a guarded pointer because it belongs to the wrapper and may be called when
    // the gallery no longer exists.
    QPointer<PhotoGalleryPage> page(gallery);
    return wrapWillPopScope(gallery, [page] { return galleryWillPop(page); });
}

QWidget *itemError(const QVariant &arguments, LoginState *login, std::weak_ptr<TransferDatabases> records,
                   ShareHandler onShare)
{
    auto *page = new FileItemBuildErrorPage(arguments, login, std::move(records));
    // With the page as context, the connection ends when the page does, so the raw pointer in the
    // lambda is valid whenever it runs. The handler is copied into it and may be empty, in which
    // case a tap does nothing.
    QObject::connect(page, &FileItemBuildErrorPage::shareRequested, page,
                     [page, onShare](const QString &name, const QString &remotePath) {
                         if (onShare)
                             onShare(page, name, remotePath);
                     });
    return page;
}

}  // namespace ViewerPages
