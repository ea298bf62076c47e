/*
 * Builds gallery scenes of the smart album page on top of a fake operator and a throwaway disk. A
 * builder puts a SmartAlbumWorld into g_smartWorld, adds albums and photos where the scene wants
 * them, then opens the page through the navigator and waits for it to settle. The world has to
 * outlive the builder, because the page goes on using its fakes while the scene is shown.
 * endSmartWorld, handed over with each scene, lets it go.
 */
#include "tests/gallery/smart_album_scenes.h"

#include "tests/filelist/nas_fixture.h"
#include "tests/support/fake_smart_album_service.h"

#include <filelist/internal/page/file_list_page.h>
#include <filelist/internal/page/file_refresh_list.h>
#include <filelist/internal/page/mixin/photo_upload_select_mx.h>
#include <filelist/internal/widget/smart_album_item_delegate.h>
#include <filelist/internal/widget/smart_album_nested.h>
#include <list_kit/list_rows.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <main/internal/route/app_pages.h>
#include <vmodel/smart_album_vmodel.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>

#include <kit/navigator.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

// The fake operator signed in with smart albums on, the module's navigator filling the window,
// and the transfer server's thumbnails of the pictures on the stand-in disk.
struct SmartAlbumWorld
{
    // Declared before albums, whose initialiser takes fx.op and fx.disk. Members are destroyed in
    // reverse order, so the album service goes while both are still there.
    NasFixture fx;
    testsupport::FakeSmartAlbumService albums{fx.op, fx.disk};
    kit::Navigator *navigator = nullptr;

    explicit SmartAlbumWorld(QWidget *window)
    {
        AreaConfig config;
        config.featureList = {QStringLiteral("smart_album"), QStringLiteral("clone")};
        // The feature list, area and transfer address are set before the navigator pushes a page,
        // so that a page finds them in place when it is built.
        AreaLbsManager::instance().config = config;
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        AuthRepository::instance().setTransferServerUrl(fx.op.transfer().baseUrl().toString());
        // The handler keeps its own copy of the root, since it answers requests after this
        // constructor has returned. The requested path is appended as it is, with no separator
        // added.
        const QString root = fx.nasRoot.path();
        fx.op.transfer().route(QStringLiteral("GET"), QStringLiteral("/nasforward/getThumbnail"),
                               [root](const testsupport::RecordedRequest &r) {
                                   QImageReader reader(root + r.queryValue(QStringLiteral("filenamepath")));
                                   // Scales to exactly this size without regard to the aspect
                                   // ratio. The photos drawn below are 320 by 240, so they are
                                   // simply halved.
                                   reader.setScaledSize(QSize(160, 120));
                                   const QImage image = reader.read();
                                   QByteArray bytes;
                                   QBuffer buffer(&bytes);
                                   buffer.open(QIODevice::WriteOnly);
                                   // A file that is missing or can't be decoded gives a null
                                   // image, which is answered with 404 instead of an empty
                                   // picture.
                                   if (image.isNull() || !image.save(&buffer, "JPG", 85))
                                       return testsupport::FakeResponse{404, {}};
                                   testsupport::FakeResponse answer;
                                   answer.body = bytes;
                                   answer.contentType = "image/jpeg";
                                   return answer;
                               });
        // Created even when no photo follows, so the empty scene lists an existing folder.
        QDir().mkpath(fx.local(QStringLiteral("/智能相册")));
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // A blank page lies at the bottom, and open() pushes the album on top of it.
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
    }

    ~SmartAlbumWorld() { CustomLoading::dismiss(); }

    // A drawn landscape, modified `age` minutes ago.
    void photo(const QString &name, int seed, int age) const
    {
        // The seed alone decides the look, so a scene comes out the same on each run. Seed 3 gives
        // hue 159 for the sky and 279 for the hill; seed 10 puts the hill's centre at x = 80 + 170
        // % 160 = 90.
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((seed * 53) % 360, 110, 235));
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv((seed * 53 + 120) % 360, 140, 150));
        p.drawEllipse(QPoint(80 + seed * 17 % 160, 200), 150, 90);
        p.setBrush(QColor(255, 236, 170));
        p.drawEllipse(QPoint(240, 60), 30, 30);
        // The painter has to let go of the image before it is saved.
        p.end();
        const QString local = fx.local(QStringLiteral("/智能相册/") + name);
        QDir().mkpath(QFileInfo(local).absolutePath());
        image.save(local, "JPG", 85);
        QFile f(local);
        // The time is set after the save, which would otherwise stamp the file with the present.
        // setFileTime needs an open file. An age of 42 sets the time 2520 seconds back.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * age), QFileDevice::FileModificationTime);
    }

    // Returns null if the current page is no FileListPage, has no smart album, or is still busy
    // after 20 seconds. The page stays on the navigator in each case.
    SmartAlbumNested *open() const
    {
        navigator->pushNamed(QStringLiteral("/smartAlbum"));
        auto *page = qobject_cast<FileListPage *>(navigator->currentWidget());
        SmartAlbumNested *nested = page ? page->smartAlbum() : nullptr;
        if (!nested || !QTest::qWaitFor([nested] { return settled(nested); }, 20000))
            return nullptr;
        return nested;
    }

    // True once the list has finished, no listing is pending, no thumbnail is loading and the
    // loading overlay is gone. A view with another kind of delegate has no thumbnails to wait for,
    // so that part then counts as met.
    static bool settled(SmartAlbumNested *nested)
    {
        auto *delegate = qobject_cast<SmartAlbumItemDelegate *>(nested->listView()->itemDelegate());
        return nested->vmodel()->state() == RefreshState::finish && !nested->refreshList()->listingPending() &&
               (!delegate || delegate->thumbnails()->pendingLoads() == 0) && !CustomLoading::isShow();
    }
};

std::unique_ptr<SmartAlbumWorld> g_smartWorld;

void endSmartWorld()
{
    g_smartWorld.reset();
}

// Categories in a grid and a screen of photos.
SmartAlbumNested *seededAlbum(QWidget *window)
{
    g_smartWorld = std::make_unique<SmartAlbumWorld>(window);
    // Albums and photos go in before open(), so that the first listing already contains them. The
    // last album has the latest time of the five, although it stands at the end.
    g_smartWorld->albums.setAlbums(QList<testsupport::FakeSmartAlbum>{{QStringLiteral("人物"), 12, 1714528800},
                                                                      {QStringLiteral("风景"), 30, 1714442400},
                                                                      {QStringLiteral("动物"), 4, 1714356000},
                                                                      {QStringLiteral("美食"), 7, 1714269600},
                                                                      {QStringLiteral("其他"), 3, 1714615200}});
    // Higher numbers are older: IMG_3001 is 5 minutes old and IMG_3014 is 5 + 13 * 37 = 486.
    for (int i = 0; i < 14; ++i) g_smartWorld->photo(QStringLiteral("IMG_%1.jpg").arg(3001 + i), i, 5 + i * 37);
    SmartAlbumNested *nested = g_smartWorld->open();
    gallerySettle(200);
    // Showing the rows may start further thumbnail loads after open() has returned, so the page is
    // asked a second time. A timeout here is ignored and the album is still returned.
    if (nested)
        (void)QTest::qWaitFor([nested] { return SmartAlbumWorld::settled(nested); }, 10000);
    return nested;
}

}  // namespace

QList<Scene> smartAlbumScenes()
{
    QList<Scene> list;
    list.append(
        {QStringLiteral("smart_album_page"), [](QWidget *window) { seededAlbum(window); }, 450, false, endSmartWorld});
    list.append({QStringLiteral("smart_album_select_mode"),
                 [](QWidget *window) {
                     SmartAlbumNested *nested = seededAlbum(window);
                     if (!nested)
                         return;
                     // The long press comes first, so that both taps fall on a list already in
                     // selection mode.
                     nested->longPressRow(1);
                     nested->tapRow(2);
                     nested->tapRow(4);
                 },
                 450, false, endSmartWorld});
    list.append({QStringLiteral("smart_album_classifying_empty"),
                 [](QWidget *window) {
                     // No albums and no photos are added here, which leaves the page with its
                     // notice.
                     g_smartWorld = std::make_unique<SmartAlbumWorld>(window);
                     g_smartWorld->open();
                 },
                 450, false, endSmartWorld});
    list.append({QStringLiteral("smart_album_upload_menu"),
                 [](QWidget *window) {
                     SmartAlbumNested *nested = seededAlbum(window);
                     if (nested)
                         nested->uploader()->popPhotoUploadMenu();
                 },
                 700, false, endSmartWorld});
    return list;
}
