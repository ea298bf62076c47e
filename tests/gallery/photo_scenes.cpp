// The photo gallery over drawn pictures of the fake NAS folder: bars shown, bars hidden after a
// tap, the thumbnail under the spinner while the transfer server holds the full picture back, the
// delete confirmation; the local photo page with a long name; the print introduction.

#include "tests/gallery/gallery_scene.h"
#include "tests/photo/photo_fixture.h"

#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <print/cloud_print_intro_page.h>
#include <protocol/entity/nas_file_list.h>
#include <thumbnail/file_thumbnail_cache.h>
#include <viewer/internal/photo_browser/photo_gallery_page.h>
#include <viewer/internal/photo_browser/photo_item_container.h>
#include <viewer/internal/photo_browser/photo_item_widget.h>
#include <viewer/internal/photo_browser/zoomable_image_view.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>

#include <kit/navigator.h>

#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <memory>

namespace {

// A landscape: sky, sun and two hills, in colours that vary with the seed.
QByteArray drawnPhoto(QSize size, int seed)
{
    // The format has no alpha channel, and neither has JPEG. The new image starts with undefined
    // pixels, which the sky then covers completely.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    // fromHsv accepts hues below 360, hence the remainder: seed 7 gives 200 + 161 = 361, which
    // wraps to 1.
    sky.setColorAt(0, QColor::fromHsv((200 + seed * 23) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((30 + seed * 11) % 360, 80, 250));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 120));
    // The sun moves a tenth of the width per seed, from 0.25 to 0.65, and starts again at seed 5.
    p.drawEllipse(QPointF(size.width() * (0.25 + 0.1 * (seed % 5)), size.height() * 0.3), size.height() * 0.09,
                  size.height() * 0.09);
    // The far hill comes first and the near one is painted over it: the base line drops from 0.62
    // to 0.74 of the height and the brightness from 150 to 110.
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hill;
        const double base = size.height() * (0.62 + 0.12 * layer);
        // The outline runs from the bottom left corner up to the base line, along the curve and
        // down to the bottom right corner. Filling closes it along the lower edge.
        hill.moveTo(0, size.height());
        hill.lineTo(0, base);
        hill.cubicTo(size.width() * 0.3, base - size.height() * 0.2, size.width() * 0.6, base + size.height() * 0.1,
                     size.width(), base - size.height() * 0.05);
        hill.lineTo(size.width(), size.height());
        p.setBrush(QColor::fromHsv((100 + seed * 7 + layer * 20) % 360, 140, 150 - layer * 40));
        p.drawPath(hill);
    }
    // Fine detail a zoomed view shows sharp: blades of grass and a small sign.
    p.setPen(QPen(QColor(30, 70, 30), 1));
    // A blade every 5 px. The remainder varies the height between 6 and 14 px without random
    // numbers, so the picture is the same in every run: x = 0 gives 6, x = 5 gives 6 + 35 % 9 =
    // 14.
    for (int x = 0; x < size.width(); x += 5)
        p.drawLine(QPointF(x, size.height() * 0.95), QPointF(x + 2, size.height() * 0.95 - 6 - (x * 7 % 9)));
    QFont font;
    // Scales with the picture: 30 px at a height of 1200, 3 px in the 120 px thumbnail. Heights
    // below 40 would give 0, which is not a valid pixel size.
    font.setPixelSize(size.height() / 40);
    p.setFont(font);
    p.setPen(Qt::white);
    // The band runs from 0.82 to 0.88 of the height, so its middle lies at 0.85. The zoomed scene
    // aims at that same fraction, and the two must change together. The number shown counts from
    // one, so seed 0 reads 第1张.
    p.drawText(QRectF(0, size.height() * 0.82, size.width(), size.height() * 0.06), Qt::AlignCenter,
               QStringLiteral("2024年夏 · 海边 · 第%1张").arg(seed + 1));
    // Painting is finished before the image is read for saving.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return out;
}

// Writes twelve drawn photos into /相册 and keeps their entries in files in the same order, so an
// index passed to open() is also the number in the file name and the seed of the drawing. The
// navigator is set up afterwards, when the folder is complete.
struct PhotoWorld
{
    PhotoFixture fx;
    kit::Navigator *navigator = nullptr;
    QList<NasFile> files;

    explicit PhotoWorld(QWidget *window)
    {
        // The area settings are shared by the whole process, so they are set afresh and do not
        // depend on which scene ran before.
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        for (int i = 0; i < 12; ++i) {
            // Two digits with a leading zero: index 3 becomes IMG_202403.jpg and index 11 becomes
            // IMG_202411.jpg.
            const QString name = QStringLiteral("IMG_2024%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            // Indices 3, 7 and 11 are upright at 1200 by 1600, the others are wide at 1600 by
            // 1200, so the gallery has both shapes to fit.
            const QByteArray bytes = drawnPhoto(i % 4 == 3 ? QSize(1200, 1600) : QSize(1600, 1200), i);
            fx.write(QStringLiteral("/相册/") + name, bytes);
            files << photoFile(QStringLiteral("/相册"), name);
        }
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // A blank page below, so that the gallery is pushed on top of something as it would be in
        // use.
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
    }

    // The loading overlay is reached through a static call and belongs to no single world; left
    // up, it would cover the next scene.
    ~PhotoWorld() { CustomLoading::dismiss(); }

    // Opens the gallery at an index of files and by default waits up to 20 seconds for the full
    // picture. It returns null when no gallery page is found, but still returns the page when the
    // wait runs out. Pass false for waitFull where the full picture is held back.
    PhotoGalleryPage *open(int index, bool waitFull = true)
    {
        // The gallery gets the whole list together with the index, not just one photo, so the
        // neighbouring pictures are known to it.
        navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), QVariant::fromValue(NasFileList{index, files}));
        auto *page = navigator->currentWidget()->findChild<PhotoGalleryPage *>();
        if (page && waitFull) {
            (void)QTest::qWaitFor(
                [page] {
                    // Fetched anew on each check, because the container may have no current page
                    // yet when the waiting starts.
                    PhotoItemWidget *item = page->container()->currentPage();
                    return item && item->layer() == PhotoItemWidget::Layer::full;
                },
                20000);
        }
        return page;
    }
};

std::unique_ptr<PhotoWorld> g_photos;

// Teardown for the photo and print scenes, which all build a PhotoWorld.
void endPhotos()
{
    g_photos.reset();
}

}  // namespace

QList<Scene> photoScenes()
{
    QList<Scene> list;
    list.append({QStringLiteral("photo_gallery"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     g_photos->open(4);
                 },
                 300, false, endPhotos});
    list.append({QStringLiteral("photo_gallery_bars_hidden"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     // Index 3 is one of the upright photos, so this scene also shows how a tall
                     // picture fits the window.
                     PhotoGalleryPage *page = g_photos->open(3);
                     if (!page)
                         return;
                     QWidget *view = page->container()->currentPage()->view();
                     // The bars need not be gone when the click returns, so the scene waits for
                     // barsVisible() to turn false, for 5 seconds at most.
                     QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
                     (void)QTest::qWaitFor([page] { return !page->barsVisible(); }, 5000);
                 },
                 300, false, endPhotos});
    list.append({QStringLiteral("photo_gallery_zoomed"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     PhotoGalleryPage *page = g_photos->open(2);
                     if (!page)
                         return;
                     ZoomableImageView *view = page->container()->currentPage()->view();
                     // Zoomed on the sign at the foot of the picture.
                     const QRectF shown = view->imageRect();
                     // Four times enlarged about a point 85% down the picture, the middle of the
                     // drawn sign. The point is worked out from the rectangle taken before
                     // zooming, since the zoom changes where the picture lies.
                     view->setZoom(4.0, QPointF(shown.center().x(), shown.top() + shown.height() * 0.85));
                     (void)QTest::qWaitFor([view] { return !view->detailImage().isNull(); }, 10000);
                 },
                 300, false, endPhotos});
    list.append({QStringLiteral("photo_gallery_thumbnail_loading"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     const NasFile file = g_photos->files.at(5);
                     // The same seed as the file at index 5 and the same 4:3 shape, so the
                     // thumbnail is a small copy of the photo it stands in front of. At a tenth of
                     // the size it looks visibly coarse.
                     QImage small = QImage::fromData(drawnPhoto(QSize(160, 120), 5));
                     QByteArray thumb;
                     QBuffer buffer(&thumb);
                     buffer.open(QIODevice::WriteOnly);
                     small.save(&buffer, "JPG", 80);
                     (void)awaitTask(
                         FileThumbnailCache::saveThumbFile(g_photos->fx.login.state(), file, thumb, 32, 32));
                     // The thumbnail is already in the cache by now, and the gallery is not open
                     // yet. Stalling after the page opened could let the full picture through
                     // first.
                     g_photos->fx.stall();
                     // Without false, open() would spend its 20 seconds waiting for a full picture
                     // that is being held back.
                     PhotoGalleryPage *page = g_photos->open(5, false);
                     if (!page)
                         return;
                     (void)QTest::qWaitFor(
                         [page] {
                             // Any picture in the view will do here: with the full one stalled,
                             // the first to arrive is the cached thumbnail.
                             PhotoItemWidget *item = page->container()->currentPage();
                             return item && !item->view()->image().isNull();
                         },
                         10000);
                 },
                 300, false, endPhotos});
    list.append({QStringLiteral("photo_gallery_delete_confirm"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     PhotoGalleryPage *page = g_photos->open(0);
                     if (!page)
                         return;
                     QWidget *remove = page->findChild<QWidget *>(QStringLiteral("photoDelete"));
                     // Presses the delete button and stops there. Nothing answers the
                     // confirmation, so it stays open for the scene.
                     QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
                 },
                 450, false, endPhotos});
    list.append({QStringLiteral("photo_local_long_name"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     // The picture comes from this path while the title comes from the filename
                     // argument, so the long name needs no file of that name on disk.
                     // IMG_202403.jpg is an upright photo.
                     const QString path = g_photos->fx.local(QStringLiteral("/相册/IMG_202403.jpg"));
                     g_photos->navigator->pushNamed(
                         QStringLiteral("/preview/photo/local"),
                         QVariantMap{{QStringLiteral("filename"),
                                      QStringLiteral("2024年夏天全家去海边度假拍的合影照片_最终修图版本_高清.jpg")},
                                     {QStringLiteral("filePath"), path}});
                 },
                 600, false, endPhotos});
    list.append({QStringLiteral("photo_local_share_menu"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     const QString path = g_photos->fx.local(QStringLiteral("/相册/IMG_202403.jpg"));
                     g_photos->navigator->pushNamed(
                         QStringLiteral("/preview/photo/local"),
                         QVariantMap{{QStringLiteral("filename"), QStringLiteral("IMG_202403.jpg")},
                                     {QStringLiteral("filePath"), path}});
                     // Filled in by the wait below, which captures it by reference and repeats the
                     // lookup until the button exists and is visible. If it is never found, it
                     // stays null and the page is shown without the menu.
                     QWidget *share = nullptr;
                     (void)QTest::qWaitFor(
                         [&share] {
                             QWidget *page = g_photos->navigator->currentWidget();
                             share = page ? page->findChild<QWidget *>(QStringLiteral("localFileShare")) : nullptr;
                             return share && share->isVisible();
                         },
                         5000);
                     if (share)
                         QTest::mouseClick(share, Qt::LeftButton, {}, share->rect().center());
                 },
                 600, false, endPhotos});
    list.append({QStringLiteral("cloud_print_intro"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     // The page gets a pointer to the login held by the repository, not a copy, so
                     // that object has to outlive the page.
                     g_photos->navigator->push(new CloudPrintIntroPage(&AuthRepository::instance().current()),
                                               QStringLiteral("CloudPrintIntroPage"));
                 },
                 450, false, endPhotos});
    list.append({QStringLiteral("cloud_print_intro_unticked"),
                 [](QWidget *window) {
                     g_photos = std::make_unique<PhotoWorld>(window);
                     auto *page = new CloudPrintIntroPage(&AuthRepository::instance().current());
                     g_photos->navigator->push(page, QStringLiteral("CloudPrintIntroPage"));
                     QWidget *box = page->findChild<QWidget *>(QStringLiteral("consentCheckBox"));
                     // One click leaves the box unticked, so the scene depends on it starting out
                     // ticked. The click lands 4 px inside the top left corner, not in the middle
                     // as the other clicks here do.
                     QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
                 },
                 450, false, endPhotos});
    return list;
}
