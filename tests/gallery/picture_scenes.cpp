// My pictures and AI shade over the fake operator: the picture timeline of drawn photos across
// several days, its select mode with a selection, the colouring intro, the photo picker, and the
// photo page with an old black-and-white photo before and after the fake service coloured it.

#include "tests/gallery/gallery_scene.h"
#include "tests/support/test_login.h"
#include "tests/photo/photo_fixture.h"
#include "tests/support/fake_ai_shade_service.h"

#include <ai_shade/ai_shade_photo_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <picture/internal/ai_shade/ai_shade_photo_item_page.h>
#include <picture/internal/ai_shade/ai_shade_photo_list_page.h>
#include <picture/my_picture/my_picture_page.h>
#include <picture_data/ai_shade/ai_shade_photo_list_controller.h>
#include <picture_data/my_picture/my_picture_controller.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>

#include <kit/navigator.h>

#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <memory>

namespace {

// A drawn scene (sky, sun, hills, a house) in colour, or in grey for the old photo.
QByteArray pictureScene(QSize size, int seed, bool grey)
{
    // A new QImage holds undefined pixels. The sky fill covers the whole rectangle, so it has to
    // come before the other shapes and must not shrink.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    // The modulo keeps the hue within the 0 to 359 that fromHsv accepts. Seed 0 gives a top hue of
    // 190, and seed 6 gives 364, which wraps to 4.
    sky.setColorAt(0, QColor::fromHsv((190 + seed * 29) % 360, 110, 235));
    sky.setColorAt(1, QColor::fromHsv((40 + seed * 13) % 360, 70, 250));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 110));
    // The sun moves through five places, from 0.2 of the width at seed 0 to 0.68 at seed 4, and
    // seed 5 starts over. Both radii come from the height, which keeps it round in landscape and
    // portrait alike.
    p.drawEllipse(QPointF(size.width() * (0.2 + 0.12 * (seed % 5)), size.height() * 0.28), size.height() * 0.08,
                  size.height() * 0.08);
    // The far hill starts at 0.6 of the height and the near one at 0.74. The near one is painted
    // second, and darker (value 115 against 160), so it overlaps the far one.
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hill;
        const double base = size.height() * (0.6 + 0.14 * layer);
        hill.moveTo(0, size.height());
        hill.lineTo(0, base);
        hill.cubicTo(size.width() * 0.35, base - size.height() * 0.22, size.width() * 0.65, base + size.height() * 0.12,
                     size.width(), base - size.height() * 0.04);
        hill.lineTo(size.width(), size.height());
        p.setBrush(QColor::fromHsv((95 + seed * 17 + layer * 25) % 360, 150, 160 - layer * 45));
        p.drawPath(hill);
    }
    p.setBrush(QColor(236, 214, 180));
    // The wall spans 0.55 to 0.75 of the width and starts at 0.58 of the height. The roof is drawn
    // after it and reaches down to 0.59, which hides the seam.
    p.drawRect(QRectF(size.width() * 0.55, size.height() * 0.58, size.width() * 0.2, size.height() * 0.14));
    p.setBrush(QColor(196, 70, 50));
    p.drawPolygon(QPolygonF({QPointF(size.width() * 0.52, size.height() * 0.59),
                             QPointF(size.width() * 0.65, size.height() * 0.48),
                             QPointF(size.width() * 0.78, size.height() * 0.59)}));
    // Painting has to end here because the grey conversion replaces the image the painter works
    // on.
    p.end();
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray out;
    // The buffer writes straight into the byte array, so the array holds the whole JPEG once save
    // returns.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return out;
}

// Everything a picture scene needs while it is on screen. The fake service is built from the
// fixture's operator, so the fixture must stay declared before it: members are built in this order
// and destroyed in reverse.
struct PictureWorld
{
    PhotoFixture fx;
    testsupport::FakeAiShadeService shade{fx.op};
    kit::Navigator *navigator = nullptr;

    explicit PictureWorld(QWidget *window)
    {
        // The area manager is one object for the whole process, so its config and area number are
        // written before the navigator gets its routes and the first page is built.
        AreaConfig config;
        config.featureList = {QStringLiteral("my_picture"), QStringLiteral("ai_shade")};
        AreaLbsManager::instance().config = config;
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        // Photos of four days, newest first; one day holds six.
        const QDateTime base(QDate(2024, 5, 18), QTime(17, 30));
        // Days back from the base for each photo, one entry per turn of the loop, so the table and
        // the count of 15 must change together. The days hold 6, 3, 2 and 4 photos.
        const int dayOf[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 9, 9, 9, 9};
        for (int i = 0; i < 15; ++i) {
            const QString path = QStringLiteral("/相册/IMG_%1.jpg").arg(4100 + i);
            // Every third photo is portrait. The thumbnail is drawn with the same seed at a fifth
            // of the size, 240 by 180 or 180 by 240, so it shows the same scene as its photo.
            const QSize size = i % 3 == 2 ? QSize(900, 1200) : QSize(1200, 900);
            fx.write(path, pictureScene(size, i, false));
            fx.op.putThumbnail(path, pictureScene(size / 5, i, false));
            // The file time can only be set on an open file, and ReadWrite opens it without
            // emptying it as WriteOnly alone would. Photos are 25 minutes apart: the last one goes
            // back 350 minutes, to 11:40, so none slips into the day before.
            QFile file(fx.local(path));
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(base.addDays(-dayOf[i]).addSecs(-i * 1500), QFileDevice::FileModificationTime);
        }
        fx.write(QStringLiteral("/老照片/外婆家 1978.jpg"), pictureScene(QSize(1200, 900), 3, true));
        fx.op.putThumbnail(QStringLiteral("/老照片/外婆家 1978.jpg"), pictureScene(QSize(240, 180), 3, true));
        // Ten minutes after the base, 17:40, which makes the old photo newer than all the others.
        QFile old(fx.local(QStringLiteral("/老照片/外婆家 1978.jpg")));
        if (old.open(QIODevice::ReadWrite))
            old.setFileTime(base.addSecs(600), QFileDevice::FileModificationTime);
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // An empty page at the bottom of the stack; the scenes push their own pages over it.
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
    }

    // The destructor body runs before the members go, so the loading indicator is dismissed while
    // the fixture still exists.
    ~PictureWorld() { CustomLoading::dismiss(); }

    // Finds the page whether it is the top widget itself or sits inside a wrapper. The cast comes
    // first because findChild looks only at descendants. Returns null when the top page is of
    // another type.
    template <typename Page>
    Page *current() const
    {
        QWidget *top = navigator->currentWidget();
        if (!top)
            return nullptr;
        if (auto *page = qobject_cast<Page *>(top))
            return page;
        return top->findChild<Page *>();
    }
};

// Keeps the world alive after a scene's function has returned. An assignment builds the new world
// before it destroys the old one, so endPictures has to run between scenes to keep two from
// overlapping.
std::unique_ptr<PictureWorld> g_pictures;

void endPictures()
{
    g_pictures.reset();
}

// Returns null only when the page did not open. The result of the wait is dropped, so after a
// timeout the page is returned with whatever it has loaded.
MyPicturePage *openTimeline(QWidget *window)
{
    g_pictures = std::make_unique<PictureWorld>(window);
    g_pictures->navigator->pushNamed(QStringLiteral("/myPicture"));
    auto *page = g_pictures->current<MyPicturePage>();
    if (!page)
        return nullptr;
    (void)QTest::qWaitFor([page] { return page->controller()->state() == RefreshState::finish; }, 20000);
    // Let the visible thumbnails arrive.
    gallerySettle(2500);
    return page;
}

AIShadePhotoItemPage *openPhoto(QWidget *window)
{
    g_pictures = std::make_unique<PictureWorld>(window);
    NasFile photo;
    photo.path = QStringLiteral("/老照片");
    photo.name = QStringLiteral("外婆家 1978.jpg");
    photo.isFile = true;
    // The size is read from the file that the world's constructor wrote, so the world must exist
    // before the entry is filled in.
    photo.size = QFileInfo(g_pictures->fx.local(QStringLiteral("/老照片/外婆家 1978.jpg"))).size();
    g_pictures->navigator->pushNamed(QStringLiteral("/aiShade"));
    // Pushed over the intro page, so the stack is start page, intro, photo. The page comes
    // wrapped, which is why it is looked up with current() afterwards.
    g_pictures->navigator->push(AIShadePhotoItemPage::wrapped(photo, nastest::currentLogin()), QStringLiteral("/aiShade/photo"));
    auto *page = g_pictures->current<AIShadePhotoItemPage>();
    if (page)
        (void)QTest::qWaitFor([page] { return page->controller()->state() == PhotoState::success; }, 20000);
    return page;
}

}  // namespace

QList<Scene> pictureScenes()
{
    QList<Scene> list;
    list.append({QStringLiteral("my_picture_timeline"), [](QWidget *window) { openTimeline(window); }, 400, false,
                 endPictures});
    list.append({QStringLiteral("my_picture_select"),
                 [](QWidget *window) {
                     MyPicturePage *page = openTimeline(window);
                     if (!page)
                         return;
                     // openTimeline has already waited for the listing, so there are items to
                     // select by now.
                     page->setSelectMode(true);
                     page->controller()->setItemSelected(0, 1, true);
                     page->controller()->setItemSelected(0, 4, true);
                     page->controller()->setItemSelected(1, 0, true);
                 },
                 700, false, endPictures});
    list.append({QStringLiteral("ai_shade_intro"),
                 [](QWidget *window) {
                     g_pictures = std::make_unique<PictureWorld>(window);
                     g_pictures->navigator->pushNamed(QStringLiteral("/aiShade"));
                 },
                 400, false, endPictures});
    list.append({QStringLiteral("ai_shade_picker"),
                 [](QWidget *window) {
                     g_pictures = std::make_unique<PictureWorld>(window);
                     g_pictures->navigator->pushNamed(QStringLiteral("/aiShade"));
                     // The picker goes over the intro, just as the photo page does in openPhoto.
                     g_pictures->navigator->push(AIShadePhotoListPage::wrapped(nastest::currentLogin()),
                                                 QStringLiteral("/aiShade/photoList"));
                     auto *page = g_pictures->current<AIShadePhotoListPage>();
                     if (page)
                         (void)QTest::qWaitFor([page] { return page->controller()->state() == RefreshState::finish; },
                                               20000);
                     gallerySettle(1500);
                 },
                 400, false, endPictures});
    list.append(
        {QStringLiteral("ai_shade_photo"), [](QWidget *window) { openPhoto(window); }, 400, false, endPictures});
    list.append({QStringLiteral("ai_shade_coloured"),
                 [](QWidget *window) {
                     AIShadePhotoItemPage *page = openPhoto(window);
                     if (!page)
                         return;
                     // Colouring starts only after openPhoto has waited for the original photo.
                     // The handle stays in scope during the wait, which ends when the page reaches
                     // memorySuccess.
                     auto running = page->handleAIShade().then([] {});
                     (void)QTest::qWaitFor([page] { return page->controller()->state() == PhotoState::memorySuccess; },
                                           20000);
                 },
                 2200, false, endPictures});
    return list;
}
