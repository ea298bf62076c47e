/*
 * Drives the photo gallery, the local photo page and the widgets they are built from against an
 * operator faked on loopback. Tests that open a page build a GalleryFixture, which fills a NAS
 * folder, sets up a window with the module's routes and opens pages through them. They send mouse,
 * key and wheel events, wait for the asynchronous loads, and read the outcome from widget state,
 * the transfer server's request counts, DecodeLog and PaintCounter. Lookup delay, network type and
 * caches belong to the whole process, so a test that changes them must not leave them changed for
 * the next.
 */
#include "photo_fixture.h"
#include "tests/support/event_barrier.h"
#include "tests/support/phone_scope.h"
#include "tests/support/test_session.h"
#include "tests/support/ui_test_reset.h"

#include <transfer_base/db/file_transfer_database.h>
#include <thumbnail/file_thumbnail_util.h>
#include <main/internal/route/app_pages.h>
#include <thumbnail/file_thumbnail_cache.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <login/repository/area_lbs_manager.h>
#include <download/download_data_source.h>
#include <download/download_manager.h>
#include <protocol/entity/nas_file_list.h>
#include <viewer/internal/photo_browser/auto_scale_photo_view.h>
#include <viewer/internal/photo_browser/local_photo_view_page.h>
#include <photo/photo_frame_player.h>
#include <viewer/internal/photo_browser/photo_bar_button.h>
#include <viewer/internal/photo_browser/photo_gallery_page.h>
#include <viewer/internal/photo_browser/photo_item_container.h>
#include <viewer/internal/photo_browser/photo_item_widget.h>
#include <viewer/internal/photo_browser/photo_loading_spinner.h>
#include <viewer/internal/photo_browser/zoomable_image_view.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/permission/permission_service.h>
#include <platform/photo_library.h>
#include <platform/share_sheet.h>

#include <QAnimationDriver>
#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {
// What the window shows now (its last flushed paints) is what painting all of it again draws.
bool screenMatchesWholePaint(QWidget *window)
{
    // Lets posted events, pending repaints among them, run first; otherwise the screen could lag
    // behind the widgets and differ for no real reason.
    QCoreApplication::sendPostedEvents();
    // grabWindow() reads the pixels already on screen, while grab() below paints the widget tree
    // afresh. An area that should have been repainted but was not differs between the two.
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Two null images compare equal, so a failed screen grab must be ruled out separately.
    return !shown.isNull() && shown == whole;
}
// The largest difference of any channel between two pictures of one size; -1 when their sizes differ.
int largestDifference(const QImage &a, const QImage &b)
{
    // The -1 is below every real difference, so callers that set an upper limit also check for >=
    // 0.
    if (a.size() != b.size())
        return -1;
    // One 32-bit layout lets the lines be read as QRgb. Premultiplied, fully transparent pixels
    // are all alike, so a colour hidden in them counts for nothing.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The result is the worst single channel, not a sum: 0xff102030 against 0xff102433
            // differs by 4 in green and 3 in blue, which gives 4.
            largest =
                std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                          std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return largest;
}

// Paint events a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints.
        return false;
    }
};

void click(QWidget *widget, QPoint at = {})
{
    // A null point stands for the centre. QPoint(0, 0) is null too, so the top left corner cannot
    // be clicked through this helper.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

void drag(QWidget *widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        // Six even steps, so the widget sees a movement and not one jump: from x = 300 to x = 80
        // they are 263, 227, 190, 153, 117 and 80.
        const QPoint at = from + (to - from) * i / steps;
        // A move event has no button as its cause but names the left one as held, which is what
        // makes it part of a drag.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

void wheel(QWidget *widget, QPoint at, int delta)
{
    // Only the angle is given, not a pixel distance. One notch of a common wheel is 120, so a
    // delta of 240 is two notches.
    QWheelEvent event(at, widget->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

QString photoName(int i)
{
    // Padded to two digits, so that up to a hundred names sort in the order of their index: 7
    // gives "照片 07.jpg".
    return QStringLiteral("照片 %1.jpg").arg(i, 2, 10, QLatin1Char('0'));
}

// Natural sizes of every picture decoded while it lives, from any thread.
struct DecodeLog
{
    QMutex lock;
    QList<QSize> sizes;

    DecodeLog()
    {
        // The observer runs on the thread that decodes, so it takes the lock before it touches the
        // list.
        FileThumbnailUtil::setDecodeObserver([this](QSize natural) {
            QMutexLocker locked(&lock);
            sizes.append(natural);
        });
    }
    // The observer captures this, so it is taken out before the list goes. Tests declare the log
    // after the fixture, and so it ends while pages may still be open.
    ~DecodeLog() { FileThumbnailUtil::setDecodeObserver({}); }

    // Pictures are told apart by their natural size alone, so a test that counts decodes must give
    // each picture a size of its own.
    int count(QSize natural)
    {
        QMutexLocker locked(&lock);
        return int(sizes.count(natural));
    }
};

// Black and white columns two pixels wide: grey when shrunk, black and white when seen closely.
QByteArray stripes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // One period is four pixels: columns 0 and 1 are black, 2 and 3 white, then it repeats.
    for (int x = 0; x < size.width(); x += 4) {
        p.fillRect(x, 0, 2, size.height(), Qt::black);
        p.fillRect(x + 2, 0, 2, size.height(), Qt::white);
    }
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The high quality keeps the edges hard enough for the contrast that
    // zoomDecodesTheVisiblePartSharper expects.
    image.save(&buffer, "JPG", 95);
    return out;
}

// The spread of grey levels along the middle row of the image: near 0 for a flat grey.
int contrast(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // One row is enough, because the stripes run from top to bottom. Only width() bytes are read,
    // since a scan line may end in padding. The image must not be empty.
    const uchar *row = grey.constScanLine(grey.height() / 2);
    const auto [lo, hi] = std::minmax_element(row, row + grey.width());
    return *hi - *lo;
}
}  // namespace

// Fifty photos of the fake NAS folder "/相册", the module's route table in a navigator in a
// phone-sized window.
struct GalleryFixture : PhotoFixture
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    // Created without a parent; adding it to the window's layout hands it to the window, which
    // deletes it.
    kit::Navigator *navigator = new kit::Navigator();
    // What open() hands to the gallery. Tests may append entries of their own before they open it.
    QList<NasFile> files;
    // Signed in: downloads from the gallery go to this session's manager.
    nastest::TestSession session;

    explicit GalleryFixture(int count = 50)
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        for (int i = 0; i < count; ++i) {
            const QString name = photoName(i);
            // The hues lie 7 degrees apart. The fiftieth is at 343, still short of a full turn, so
            // fifty photos all differ in colour.
            const QByteArray bytes = jpegOf(QSize(320, 240), QColor::fromHsv(i * 7 % 360, 160, 200));
            write(QStringLiteral("/相册/") + name, bytes);
            // The same bytes go into the folder on disk and to the operator. A test that replaces
            // a picture has to replace it in both places.
            op.putFile(QStringLiteral("/相册/") + name, bytes);
            files << photoFile(QStringLiteral("/相册"), name);
        }
        // The drag tests use fixed coordinates up to (370, 400), which must lie inside a window of
        // this size.
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        // The routes must be set before a page is pushed by name, and the navigator attached
        // before any page looks it up through the global key.
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // The bottom of the stack. Tests that leave a page check that they are back on this route.
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The order matters. Held answers are let go first, then the window goes with its pages, and
    // only then the session they work with. The database is closed after its last user, and the
    // base destructor stops the operator after all of this.
    ~GalleryFixture()
    {
        CustomLoading::dismiss();
        release();
        window.reset();
        session.end();
        nastest::resetUiProcessState();
        FileTransferDatabase::closeDatabase();
    }

    // Opens the gallery at index through its route and returns the page, or null if the new route
    // holds no gallery. With result given, the page's answer is stored there when it closes, so
    // result must live until then.
    PhotoGalleryPage *open(int index, std::optional<QVariant> *result = nullptr)
    {
        const QVariant argument = QVariant::fromValue(NasFileList{index, files});
        if (result) {
            // The task object is dropped at the end of this block, but the continuation must still
            // run when the page closes; leavingAnswersWhetherDeleted relies on it.
            auto running = navigator->pushNamedForResult(QStringLiteral("/preview/photo/gallery"), argument)
                               .then([result](QVariant value) { *result = value; });
        } else {
            navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), argument);
        }
        // Nothing is waited for here: the pushed page is expected to be the current widget as soon
        // as the call returns.
        return navigator->currentWidget()->findChild<PhotoGalleryPage *>();
    }

    static QWidget *child(QWidget *page, const char *name)
    {
        return page->findChild<QWidget *>(QString::fromLatin1(name));
    }

    // The current page once its full picture is on screen.
    static bool waitShown(PhotoGalleryPage *page)
    {
        return QTest::qWaitFor(
            [page] {
                // A page can be at a layer before its image is there, as hidden pages at their
                // thumbnail are, so the layer and the image are both checked.
                PhotoItemWidget *item = page->container()->currentPage();
                return item && item->layer() == PhotoItemWidget::Layer::full && !item->view()->image().isNull();
            },
            30000);
    }

    void confirmDelete(PhotoGalleryPage *page)
    {
        click(child(page, "photoDelete"));
        QWidget *confirm = nullptr;
        // The assignment is part of the condition, so each poll looks the button up again, and
        // confirm ends as the one that is visible.
        QTRY_VERIFY((confirm = window->findChild<QWidget *>(QStringLiteral("promptConfirm"))) && confirm->isVisible());
        click(confirm);
    }
};

class TestPhotoGalleryPage : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test and every data row. GalleryFixture does the same when it ends, but
    // some tests here use no fixture.
    void init() { nastest::resetUiProcessState(); }

    void thumbnailFirstThenFullPicture();
    void swipeAndKeysPage();
    void zoomAndPanStayInBounds();
    void tapHidesAndShowsTheBars();
    void deleteKeepsTheIndex_data();
    void deleteKeepsTheIndex();
    void leavingAnswersWhetherDeleted();
    void saveToAlbumAndDownload_data();
    void saveToAlbumAndDownload();
    void moreWaitsForTheFullPicture();
    void initialScale_data();
    void initialScale();
    void localPhotoPage();
    void eachPictureDecodedOnceAndAheadOfTheSwipe();
    void zoomDecodesTheVisiblePartSharper_data();
    void zoomDecodesTheVisiblePartSharper();
    void gifAnimatesAndFreesItsFrames_data();
    void gifAnimatesAndFreesItsFrames();
    void gifAnimatesOnlyOnThePageShown();
    void picturesAheadDownloadOnlyOnWifi();
    void openedPageLooksUpAtOnce();
    void pagesAheadDecodeTheirThumbnailOnlyWhenShown();
    void spinnerPaintsOncePerDot();
    void swipePaintsTheWindowOnce();
    void barButtonsDrawTheirCurrentLook();
};

void TestPhotoGalleryPage::thumbnailFirstThenFullPicture()
{
    GalleryFixture f;
    // The thumbnail must be in the cache before the page looks for it. At 40 x 30 against 320 x
    // 240 for the photo, the size of the shown image tells which of the two is on screen.
    QVERIFY(awaitTask(FileThumbnailCache::saveThumbFile(&f.session.get().login(), f.files.at(4),
                                                        jpegOf(QSize(40, 30), Qt::red), 32, 32)));
    f.stall();
    PhotoGalleryPage *page = f.open(4);
    QVERIFY(page);
    // The title counts from one, so index 4 reads as 5.
    QCOMPARE(page->indexText(), QStringLiteral("5/50"));
    PhotoItemWidget *item = page->container()->currentPage();
    QVERIFY(item);
    // The transfer server holds the full picture back: the thumbnail shows under the spinner.
    QTRY_VERIFY(!item->view()->image().isNull());
    QCOMPARE(item->layer(), PhotoItemWidget::Layer::thumbnail);
    QVERIFY(item->isLoading());
    // At least one rather than exactly one, because the neighbouring pages may ask for their
    // pictures as well.
    QTRY_VERIFY(f.fullImageRequests() >= 1);
    QCOMPARE(item->view()->image().size(), QSize(40, 30));
    {
        // The stand-in is resampled in bands: together they draw what one resampled draw does.
        ZoomableImageView *view = item->view();
        const qreal ratio = view->devicePixelRatioF();
        // The expected picture is built in physical pixels. Setting the ratio on it lets the
        // painter go on using the view's logical coordinates.
        QImage whole((QSizeF(view->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::black);
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(view->imageRect(), view->image());
        painter.end();
        const int difference = largestDifference(view->grab().toImage(), whole);
        // Resampling in bands may round a channel differently; two levels are allowed for that. A
        // size mismatch gives -1 and fails.
        QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString::number(difference)));
    }
    f.release();
    QVERIFY(GalleryFixture::waitShown(page));
    QVERIFY(!item->isLoading());
    QCOMPARE(item->view()->image().size(), QSize(320, 240));
    // Only where the pictures lie was painted again; the screen still holds what a whole repaint draws.
    QTRY_VERIFY(screenMatchesWholePaint(f.window.get()));
    // The full picture is kept: opening it again needs no transfer.
    QTRY_VERIFY(item->model()->originFilePath());
    // Counted by name, since the pages ahead download pictures of their own.
    QCOMPARE(f.fullImageRequests(photoName(4)), 1);
}

void TestPhotoGalleryPage::swipeAndKeysPage()
{
    GalleryFixture f;
    PhotoGalleryPage *page = f.open(0);
    QVERIFY(page);
    QCOMPARE(page->indexText(), QStringLiteral("1/50"));
    QWidget *view = page->container()->currentPage()->view();
    // Nothing before the first picture.
    drag(view, QPoint(80, 400), QPoint(300, 400));
    QCOMPARE(page->indexText(), QStringLiteral("1/50"));
    // A drag of 220 pixels to the left turns one page, and the new page is current on return, so
    // nothing is waited for.
    drag(view, QPoint(300, 400), QPoint(80, 400));
    QCOMPARE(page->indexText(), QStringLiteral("2/50"));
    QCOMPARE(page->container()->currentPage()->model()->file().name, photoName(1));
    // A short drag is no swipe.
    view = page->container()->currentPage()->view();
    // Only 30 pixels. The view was fetched again because every page has its own, and the old one
    // is no longer on screen.
    drag(view, QPoint(200, 400), QPoint(170, 400));
    QCOMPARE(page->indexText(), QStringLiteral("2/50"));
    QTest::keyClick(page, Qt::Key_Right);
    QTest::keyClick(page, Qt::Key_Right);
    QCOMPARE(page->indexText(), QStringLiteral("4/50"));
    QTest::keyClick(page, Qt::Key_Left);
    QCOMPARE(page->indexText(), QStringLiteral("3/50"));
    // From 3/50, 47 presses reach the last photo; the other 13 must change nothing.
    for (int i = 0; i < 60; ++i) QTest::keyClick(page, Qt::Key_Right);
    QCOMPARE(page->indexText(), QStringLiteral("50/50"));
    QCOMPARE(page->container()->currentPage()->model()->file().name, photoName(49));
    // Only the page on screen and its neighbours are kept.
    QTRY_VERIFY(page->container()->findChildren<PhotoItemWidget *>().size() <= 3);
}

void TestPhotoGalleryPage::zoomAndPanStayInBounds()
{
    GalleryFixture f;
    PhotoGalleryPage *page = f.open(7);
    QVERIFY(GalleryFixture::waitShown(page));
    ZoomableImageView *view = page->container()->currentPage()->view();
    // The 4:3 picture fits the tall view by its width and leaves room above and below. The
    // rectangle is kept to check that later zooming comes back to exactly this place.
    const QRectF fitted = view->imageRect();
    QCOMPARE(fitted.width(), qreal(view->width()));

    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    QCOMPARE(view->zoom(), ZoomableImageView::kDoubleTapZoom);
    // A pan far past the edge stops where the picture's edge meets the view's.
    drag(view, QPoint(5, 400), QPoint(370, 400));
    // One drag covers 365 pixels and may fall short of the edge; the second makes sure that the
    // limit is reached.
    drag(view, QPoint(5, 400), QPoint(370, 400));
    QCOMPARE(view->imageRect().left(), 0.0);
    drag(view, QPoint(370, 400), QPoint(5, 400));
    drag(view, QPoint(370, 400), QPoint(5, 400));
    QCOMPARE(view->imageRect().right(), qreal(view->width()));
    // Zoomed, a drag pans and never pages.
    QCOMPARE(page->indexText(), QStringLiteral("8/50"));
    // The picture is shorter than the view: it stays centred vertically.
    QCOMPARE(view->imageRect().center().y(), QRectF(view->rect()).center().y());

    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    QCOMPARE(view->zoom(), 1.0);
    QCOMPARE(view->imageRect(), fitted);
    // Two notches up must enlarge by more than half. Twenty more such turns run into the maximum,
    // which must hold exactly.
    wheel(view, view->rect().center(), 240);
    QVERIFY(view->zoom() > 1.5);
    for (int i = 0; i < 20; ++i) wheel(view, view->rect().center(), 240);
    QCOMPARE(view->zoom(), ZoomableImageView::kMaxZoom);
    // Zooming out is anchored near a corner, not at the centre. Once back at 1.0 the picture must
    // still lie exactly as fitted, with no shift left over.
    for (int i = 0; i < 40; ++i) wheel(view, QPoint(10, 10), -240);
    QCOMPARE(view->zoom(), 1.0);
    QCOMPARE(view->imageRect(), fitted);
    // Paging starts the next picture at its base size.
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    QTest::keyClick(page, Qt::Key_Left);
    // The page left behind was zoomed; the one now shown must not take over that zoom.
    QCOMPARE(page->container()->currentPage()->view()->zoom(), 1.0);
}

void TestPhotoGalleryPage::tapHidesAndShowsTheBars()
{
    GalleryFixture f;
    PhotoGalleryPage *page = f.open(0);
    QWidget *bar = GalleryFixture::child(page, "photoBottomBar");
    QWidget *appBar = GalleryFixture::child(page, "photoGalleryAppBar");
    QTRY_VERIFY(bar->isVisible() && appBar->isVisible());
    ZoomableImageView *view = page->container()->currentPage()->view();
    click(view);
    // The tap takes effect a moment later, so the first bar is waited for. The second must have
    // gone together with it.
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(!appBar->isVisible());
    click(view);
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(appBar->isVisible());
    // A double tap zooms and leaves the bars alone.
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    // A tap still pending would toggle the bars later, after the check below had already passed.
    QVERIFY(!view->tapPending());
    QVERIFY(bar->isVisible());
}

void TestPhotoGalleryPage::deleteKeepsTheIndex_data()
{
    // The index column is the photo deleted from fifty, shown the number of the photo that takes
    // its place. Deleting 24 moves photo 25 to index 24, titled 25/49; deleting 49 leaves no index
    // 49, so the page falls back to 48.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("shown");
    QTest::newRow("first: the next one") << 0 << "1/49" << 1;
    QTest::newRow("middle: the next one") << 24 << "25/49" << 25;
    QTest::newRow("last: the one before") << 49 << "49/49" << 48;
}

void TestPhotoGalleryPage::deleteKeepsTheIndex()
{
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(int, shown);
    GalleryFixture f;
    PhotoGalleryPage *page = f.open(index);
    QTRY_VERIFY(GalleryFixture::child(page, "photoDelete")->isVisible());
    f.confirmDelete(page);
    QTRY_COMPARE(page->indexText(), title);
    // The photo must be gone from the NAS folder itself, not just from the list in the page.
    QVERIFY(!QFileInfo::exists(f.local(QStringLiteral("/相册/") + photoName(index))));
    QCOMPARE(page->container()->currentPage()->model()->file().name, photoName(shown));
    // Read as a property, so the test need not know the type of the widget that shows the title.
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("photoGalleryIndex"))->property("text").toString(), title);
}

void TestPhotoGalleryPage::leavingAnswersWhetherDeleted()
{
    {
        // Each block has a fixture of its own, and the braces end it before the next one starts;
        // fixtures change process-wide state and must not overlap.
        GalleryFixture f(2);
        std::optional<QVariant> result;
        PhotoGalleryPage *page = f.open(1, &result);
        click(GalleryFixture::child(page, "photoGalleryBack"));
        QTRY_VERIFY(result.has_value());
        // An invalid QVariant also converts to false, so the type is checked to show that the page
        // really answered.
        QCOMPARE(result->typeId(), QMetaType::Bool);
        QCOMPARE(result->toBool(), false);
    }
    {
        GalleryFixture f(2);
        std::optional<QVariant> result;
        PhotoGalleryPage *page = f.open(1, &result);
        f.confirmDelete(page);
        QTRY_COMPARE(page->indexText(), QStringLiteral("1/1"));
        click(GalleryFixture::child(page, "photoGalleryBack"));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toBool(), true);
    }
    {
        // The last picture deleted closes the gallery with true.
        GalleryFixture f(1);
        std::optional<QVariant> result;
        PhotoGalleryPage *page = f.open(0, &result);
        f.confirmDelete(page);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toBool(), true);
        // Nobody pressed back here: the gallery must have closed itself.
        QCOMPARE(f.navigator->currentRoute().name, QStringLiteral("/start"));
    }
}

void TestPhotoGalleryPage::saveToAlbumAndDownload_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("album");
    QTest::newRow("save to the album") << "saveToAlbumOption" << true;
    QTest::newRow("download to the default folder") << "downloadDefaultOption" << false;
}

void TestPhotoGalleryPage::saveToAlbumAndDownload()
{
    QFETCH(QString, option);
    QFETCH(bool, album);
    GalleryFixture f(3);
    f.session.get();
    QTemporaryDir albumFolder;
    // The photo library is a singleton, so it is pointed at a temporary folder for this test and
    // set back at the end.
    platform::PhotoLibrary::instance().setFolder(albumFolder.path());
    PhotoGalleryPage *page = f.open(1);
    click(GalleryFixture::child(page, "photoDownload"));
    QWidget *choice = nullptr;
    // Searched from the window, because the sheet with the options does not belong to the page.
    QTRY_VERIFY((choice = f.window->findChild<QWidget *>(option)) && choice->isVisible());
    click(choice);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("已加入下载列表"));
    DownloadDataSource *list =
        f.session.get().downloads().getDataSource(album ? DownloadType::album : DownloadType::storage);
    // Every poll runs initialize() again before it counts, until the finished download appears in
    // the list of its type.
    QTRY_VERIFY_WITH_TIMEOUT(awaitTask(list->initialize()) && list->downloadSuccessList().size() == 1, 60000);
    if (album) {
        // A download for the album has a further step after it: the file must also reach the photo
        // library, with its extension kept.
        QTRY_COMPARE(platform::PhotoLibrary::instance().savedFiles().size(), 1);
        QVERIFY(platform::PhotoLibrary::instance().savedFiles().first().endsWith(QStringLiteral(".jpg")));
    }
    platform::PhotoLibrary::instance().setFolder(QString());
}

void TestPhotoGalleryPage::moreWaitsForTheFullPicture()
{
    GalleryFixture f(2);
    f.stall();
    PhotoGalleryPage *page = f.open(0);
    // The request has gone out but its answer is held, so the picture is certainly not complete
    // when the button is clicked.
    QTRY_VERIFY(f.fullImageRequests() >= 1);
    click(GalleryFixture::child(page, "photoMore"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("等待图片预览完成"));
}

void TestPhotoGalleryPage::initialScale_data()
{
    // The expected scale is in logical pixels per picture pixel. For 4000 x 3000 the width
    // decides: 1125 / 4000 = 0.28125 physical pixels, and divided by the ratio 3 that is 0.09375.
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("expected");
    // An area of 375 x 700 at pixel ratio 3: 1125 x 2100 physical pixels.
    QTest::newRow("larger: fitted to the width") << QSize(4000, 3000) << 0.09375;
    // A fifth of the area is 225 x 420 physical pixels. For 100 x 100 the factors are 2.25 and
    // 4.2; the smaller one wins, and 2.25 / 3 = 0.75.
    QTest::newRow("tiny: enlarged to a fifth") << QSize(100, 100) << 0.75;
    QTest::newRow("middling: pixel for pixel") << QSize(500, 500) << 1.0 / 3;
    // The edge of the rule: a width of exactly 1125 still counts as fitting.
    QTest::newRow("exactly as wide: not reduced") << QSize(1125, 1000) << 1.0 / 3;
    // The width of 224 is below 225, but the height of 500 is above 420. One side that is large
    // enough rules out enlarging.
    QTest::newRow("tall enough: not enlarged") << QSize(224, 500) << 1.0 / 3;
    // Both sides are below the limits, by factors of about 1.004 and 1.4, and the smaller factor
    // is used.
    QTest::newRow("small both ways") << QSize(224, 300) << std::min(225.0 / 224, 420.0 / 300) / 3;
}

void TestPhotoGalleryPage::initialScale()
{
    QFETCH(QSize, image);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a tiny relative difference, so values such as 1.0 / 3 need not match
    // to the last bit.
    QCOMPARE(AutoScalePhotoView::initialScale(image, QSizeF(375, 700), 3.0), expected);
}

void TestPhotoGalleryPage::localPhotoPage()
{
    // No NAS photos are needed; the fixture is here for its window, navigator and routes.
    GalleryFixture f(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.jpg"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(jpegOf(QSize(3000, 2000)));
    out.close();
    // Offline: a photo on the phone still shows.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    // The title comes from "filename" and the picture from "filePath"; the two differ here, which
    // shows that they are not mixed up.
    f.navigator->pushNamed(
        QStringLiteral("/preview/photo/local"),
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("假期 1.jpg")}, {QStringLiteral("filePath"), path}});
    auto *page = f.navigator->currentWidget()->findChild<LocalPhotoViewPage *>();
    // findChild() searches descendants only, so the case where the route's widget is the page
    // itself is handled separately.
    if (!page)
        page = qobject_cast<LocalPhotoViewPage *>(f.navigator->currentWidget());
    QVERIFY(page);
    QCOMPARE(page->title(), QStringLiteral("假期 1.jpg"));
    QTRY_COMPARE(page->photoView()->state(), AutoScalePhotoView::LoadState::finish);
    const double ratio = page->devicePixelRatioF();
    // shownScale() is an optional, so it is dereferenced only after the load has finished.
    QCOMPARE(*page->photoView()->shownScale(),
             AutoScalePhotoView::initialScale(QSize(3000, 2000), QSizeF(page->size()), ratio));
    QCOMPARE(page->photoView()->view()->imageRect().width(), qreal(page->width()));
    // A file that is no picture shows the error image; a tap tries again.
    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    // The path stays the same while the content behind it has changed, so the page must read the
    // file again and not reuse the first picture.
    page->photoView()->reload();
    QTRY_COMPARE(page->photoView()->state(), AutoScalePhotoView::LoadState::error);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("photoErrorView"))->isVisible());
    QFile again(path);
    QVERIFY(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The new picture differs in size from the first, so the scale compared below would show a
    // stale result.
    again.write(jpegOf(QSize(100, 100)));
    again.close();
    click(page->findChild<QWidget *>(QStringLiteral("photoErrorView")));
    QTRY_COMPARE(page->photoView()->state(), AutoScalePhotoView::LoadState::finish);
    QCOMPARE(*page->photoView()->shownScale(),
             AutoScalePhotoView::initialScale(QSize(100, 100), QSizeF(page->size()), ratio));
    // The shared local-file bar, dark: the title as given at 18, and a share that offers the path.
    auto *title = page->findChild<QLabel *>(QStringLiteral("localFileTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("假期 1.jpg"));
    QCOMPARE(title->font().pixelSize(), kit::ScreenUtil::sp(18));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Emptied first, so the text found later can only have come from the menu.
    QGuiApplication::clipboard()->clear();
    click(page->findChild<QWidget *>(QStringLiteral("localFileShare")));
    DialogRoute *menu = nullptr;
    // The menu opens with an animation; its items are clicked only once it has fully arrived.
    QTRY_VERIFY((menu = DialogRoute::top(f.window.get())) && menu->progress() >= 1.0);
    QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("shareMenuTitle"))->text(), QStringLiteral("假期 1.jpg"));
    QVERIFY(menu->findChild<QWidget *>(QStringLiteral("shareMenuShare")));
    click(menu->findChild<QWidget *>(QStringLiteral("shareMenuCopyPath")));
    QCOMPARE(QGuiApplication::clipboard()->text(), path);
    QTRY_VERIFY(!DialogRoute::top(f.window.get()));
    // Copying the path must not also have gone to the system's share sheet.
    QVERIFY(platform::ShareSheet::instance().requests().isEmpty());
    click(page->findChild<QWidget *>(QStringLiteral("localFileBack")));
    QTRY_COMPARE(f.navigator->currentRoute().name, QStringLiteral("/start"));
}

void TestPhotoGalleryPage::swipePaintsTheWindowOnce()
{
    // Counts the paints that one swipe causes in the arriving picture and in a button of the bar.
    // Each should paint once, although the swipe changes several widgets.
    GalleryFixture f;
    PhotoGalleryPage *page = f.open(0);
    QVERIFY(GalleryFixture::waitShown(page));
    PhotoItemContainer *container = page->container();
    QWidget *download = GalleryFixture::child(page, "photoDownload");
    for (int next = 1; next <= 2; ++next) {
        // The page ahead has its picture before the swipe reaches it.
        QTRY_VERIFY(container->pageAt(next) && container->pageAt(next)->layer() == PhotoItemWidget::Layer::full);
        // New counters for each round. They are attached only after the page ahead has loaded, so
        // paints from loading are not counted.
        PaintCounter view, bar;
        container->pageAt(next)->view()->installEventFilter(&view);
        download->installEventFilter(&bar);
        container->showNext(1);
        // The second swipe also lets the first page go.
        testsupport::settleEvents(4);
        // The wait ends at the first paint. The events settled after it give a surplus second
        // paint the chance to happen before the exact comparison.
        QTRY_COMPARE(view.paints, 1);
        testsupport::settleEvents(4);
        QCOMPARE(view.paints, 1);
        QCOMPARE(bar.paints, 1);
        download->removeEventFilter(&bar);
    }
    QCOMPARE(page->indexText(), QStringLiteral("3/50"));
}

void TestPhotoGalleryPage::barButtonsDrawTheirCurrentLook()
{
    // Laid over whatever is under it, the bar button draws what a plain tool button does, in
    // every look it takes.
    const auto setUp = [](QToolButton *button) {
        // Applied to both buttons, so any difference between them comes from how PhotoBarButton
        // paints.
        button->setText(QStringLiteral("下载"));
        button->setIcon(PackageAssetImage(QStringLiteral("assets/images/photo/ic_photo_download.png")).icon());
        button->setIconSize(QSize(36, 36));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; background: transparent; }"));
        button->resize(60, 64);
    };
    PhotoBarButton bar;
    QToolButton plain;
    setUp(&bar);
    setUp(&plain);
    const auto same = [&] {
        // grab() paints a widget that was never shown, so neither button needs a window on screen.
        const int difference = largestDifference(bar.grab().toImage(), plain.grab().toImage());
        return difference >= 0 && difference <= 2;
    };
    QVERIFY(same());
    // Kept to compare with the picture after the text has changed.
    const QImage before = bar.grab().toImage();
    bar.setDown(true);
    plain.setDown(true);
    QVERIFY(same());
    bar.setDown(false);
    plain.setDown(false);
    bar.setText(QStringLiteral("更多"));
    plain.setText(QStringLiteral("更多"));
    QVERIFY(same());
    // Guards against a button that keeps drawing an old picture: the new text must be visible in
    // its pixels.
    QVERIFY(largestDifference(bar.grab().toImage(), before) > 2);
    bar.setEnabled(false);
    plain.setEnabled(false);
    QVERIFY(same());
}

QTEST_MAIN(TestPhotoGalleryPage)
#include "tst_photo_gallery_page.moc"

void TestPhotoGalleryPage::eachPictureDecodedOnceAndAheadOfTheSwipe()
{
    GalleryFixture f(12);
    // Pictures of sizes of their own, so each one's decodes can be told apart.
    const auto sizeOf = [](int i) { return QSize(300 + i, 200); };
    // Covers the photos around index 4, where the gallery opens. Photo 5, for example, becomes 305
    // x 200, a size that no other photo has.
    for (int i = 3; i <= 8; ++i) {
        const QByteArray bytes = jpegOf(sizeOf(i), QColor::fromHsv(i * 30, 160, 200));
        f.write(QStringLiteral("/相册/") + photoName(i), bytes);
        f.op.putFile(QStringLiteral("/相册/") + photoName(i), bytes);
    }
    // Created before the gallery opens, so it sees each decode the pages cause.
    DecodeLog decodes;
    PhotoGalleryPage *page = f.open(4);
    QVERIFY(GalleryFixture::waitShown(page));
    PhotoItemContainer *container = page->container();
    // While the fifth picture is shown, the one behind and the two ahead load and decode.
    for (const int position : {3, 5, 6}) {
        QTRY_VERIFY(container->pageAt(position) && !container->pageAt(position)->view()->image().isNull());
        // Loaded ahead, but still hidden: being ready must not make a page visible.
        QVERIFY(container->pageAt(position)->isHidden());
    }
    // Three ahead of index 4, so outside the range that is kept ready.
    QVERIFY(!container->pageAt(7));
    // The swipe shows the next picture at once, and starts the one after.
    container->showNext(1);
    // Nothing is waited for from here to the size check: the page must have its full picture at
    // the very moment it is shown.
    PhotoItemWidget *shown = container->currentPage();
    QCOMPARE(shown->model()->file().name, photoName(5));
    QCOMPARE(shown->layer(), PhotoItemWidget::Layer::full);
    QCOMPARE(shown->view()->image().size(), sizeOf(5));
    QTRY_VERIFY(container->pageAt(7) && !container->pageAt(7)->view()->image().isNull());
    // Two behind the new position, so the page has been let go.
    QVERIFY(!container->pageAt(3));
    // Every picture went from its bytes to the screen once: the cache's small variant is made
    // from the picture shown, not decoded again, and each was downloaded once.
    for (const int i : {4, 5, 6, 7}) {
        // Waits until the cache holds the small variant. Only then does the count below show that
        // making it took no second decode.
        QTRY_VERIFY(awaitTask(FileThumbnailCacheHelper::getThumbnailFile(&f.session.get().login(), f.files.at(i))));
        QCOMPARE(decodes.count(sizeOf(i)), 1);
        QCOMPARE(f.fullImageRequests(photoName(i)), 1);
    }
}

void TestPhotoGalleryPage::zoomDecodesTheVisiblePartSharper_data()
{
    // The gallery and the local page reach the picture in different ways, but the same checks on
    // the view apply to both.
    QTest::addColumn<bool>("local");
    QTest::newRow("gallery, downloaded") << false;
    QTest::newRow("local photo page") << true;
}

void TestPhotoGalleryPage::zoomDecodesTheVisiblePartSharper()
{
    QFETCH(bool, local);
    GalleryFixture f(3);
    const QSize natural(1600, 1200);
    const QByteArray bytes = stripes(natural);
    f.write(QStringLiteral("/相册/") + photoName(1), bytes);
    f.op.putFile(QStringLiteral("/相册/") + photoName(1), bytes);
    ZoomableImageView *view = nullptr;
    if (local) {
        f.navigator->pushNamed(
            QStringLiteral("/preview/photo/local"),
            QVariantMap{{QStringLiteral("filename"), photoName(1)},
                        {QStringLiteral("filePath"), f.local(QStringLiteral("/相册/") + photoName(1))}});
        auto *page = f.navigator->currentWidget()->findChild<LocalPhotoViewPage *>();
        if (!page)
            page = qobject_cast<LocalPhotoViewPage *>(f.navigator->currentWidget());
        QVERIFY(page);
        QTRY_COMPARE(page->photoView()->state(), AutoScalePhotoView::LoadState::finish);
        view = page->photoView()->view();
    } else {
        PhotoGalleryPage *page = f.open(1);
        QVERIFY(GalleryFixture::waitShown(page));
        view = page->container()->currentPage()->view();
    }
    // Fitted to the screen the columns blur into grey.
    const QImage base = view->image();
    // The picture for the whole view is decoded reduced, here to less than 533 of its 1600 pixels
    // in width.
    QVERIFY(base.width() < natural.width() / 3);
    QVERIFY(contrast(base) < 100);
    QVERIFY(view->detailImage().isNull());

    // The sharper part is decoded in the background after the zoom changes, so its arrival is
    // waited for.
    view->setZoom(ZoomableImageView::kMaxZoom, QRectF(view->rect()).center());
    QTRY_VERIFY(!view->detailImage().isNull());
    // The region is in the picture's natural pixels; the image holds that region at whatever scale
    // it was decoded.
    const QRect region = view->detailRegion();
    const QImage detail = view->detailImage();
    // The part in view, at the zoomed scale but never past the picture's own pixels.
    QVERIFY(QRect(QPoint(), natural).contains(region));
    // Physical screen pixels per natural pixel. A picture drawn 3200 logical pixels wide at ratio
    // 1 gives 2.0, which is capped at 1.0 below because decoding cannot add detail.
    const double shownScale = view->imageRect().width() * view->devicePixelRatioF() / natural.width();
    const double detailScale = double(detail.width()) / region.width();
    // Five per cent are allowed for rounding: when the screen shows 0.7, the detail may lie
    // between 0.665 and 1.0.
    QVERIFY2(detailScale >= std::min(shownScale, 1.0) * 0.95 && detailScale <= 1.0,
             qPrintable(QStringLiteral("%1 for %2").arg(detailScale).arg(shownScale)));
    // The detail must be more than three times as fine as the base picture, or decoding it would
    // gain little.
    QVERIFY(detailScale > 3 * double(base.width()) / natural.width());
    // Black and white columns are told apart again, where the base picture stayed below 100.
    QVERIFY(contrast(detail) > 180);
    // Back at the base size the detail goes.
    view->resetZoom();
    QVERIFY(view->detailImage().isNull());
}

void TestPhotoGalleryPage::gifAnimatesAndFreesItsFrames_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("gallery, downloaded") << false;
    QTest::newRow("local photo page") << true;
}

void TestPhotoGalleryPage::gifAnimatesAndFreesItsFrames()
{
    QFETCH(bool, local);
    // Starts with no photos, so the GIF is the only picture, at index 0, and the decoder and cache
    // counts at the end can drop to zero.
    GalleryFixture f(0);
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    const QByteArray gif = gifOf(colours, QSize(40, 30));
    const QString name = QStringLiteral("动图.gif");
    f.write(QStringLiteral("/相册/") + name, gif);
    f.op.putFile(QStringLiteral("/相册/") + name, gif);
    f.files << photoFile(QStringLiteral("/相册"), name);

    ZoomableImageView *view = nullptr;
    PhotoFramePlayer *player = nullptr;
    if (local) {
        f.navigator->pushNamed(QStringLiteral("/preview/photo/local"),
                               QVariantMap{{QStringLiteral("filename"), name},
                                           {QStringLiteral("filePath"), f.local(QStringLiteral("/相册/") + name)}});
        auto *page = f.navigator->currentWidget()->findChild<LocalPhotoViewPage *>();
        if (!page)
            page = qobject_cast<LocalPhotoViewPage *>(f.navigator->currentWidget());
        QVERIFY(page);
        QTRY_COMPARE(page->photoView()->state(), AutoScalePhotoView::LoadState::finish);
        view = page->photoView()->view();
        player = page->photoView()->player();
    } else {
        PhotoGalleryPage *page = f.open(0);
        QVERIFY(GalleryFixture::waitShown(page));
        view = page->container()->currentPage()->view();
        player = page->container()->currentPage()->player();
    }
    QVERIFY(player->isPlaying());
    // The frames follow one another and start over after the last.
    QList<QRgb> seen;
    // Takes the centre pixel of each frame and masks off its alpha. With view as the context, the
    // connection ends when the view is destroyed.
    connect(player, &PhotoFramePlayer::frameReady, view,
            [&seen, view] { seen.append(view->image().pixel(view->image().rect().center()) & 0xffffff); });
    // Five frames are more than the three of the GIF, so the animation must have started over at
    // least once.
    QTRY_VERIFY(seen.size() >= 5);
    // Two equal neighbours would mean a repeated frame. The check below adds that all three
    // colours came up.
    for (int i = 1; i < seen.size(); ++i) QVERIFY2(seen.at(i) != seen.at(i - 1), qPrintable(QString::number(i)));
    QCOMPARE(QSet<QRgb>(seen.cbegin(), seen.cend()).size(), 3);
    QVERIFY(PhotoFramePlayer::liveDecoders() > 0);
    // Closing the page frees the frames.
    f.navigator->pop();
    // The count covers the whole process, so zero means that no player anywhere still holds a
    // decoder.
    QTRY_COMPARE(PhotoFramePlayer::liveDecoders(), 0);
    // The frames must not live on in the shared image cache either.
    QCOMPARE(kit::ImageCache::instance().count(), 0);
}

void TestPhotoGalleryPage::gifAnimatesOnlyOnThePageShown()
{
    GalleryFixture f(1);
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    // The second picture plays once, the third for ever; both are built ahead of the first.
    for (const auto &[name, loop] :
         {std::pair{QStringLiteral("一次.gif"), false}, {QStringLiteral("循环.gif"), true}}) {
        const QByteArray gif = gifOf(colours, QSize(40, 30), 5, loop);
        f.write(QStringLiteral("/相册/") + name, gif);
        f.op.putFile(QStringLiteral("/相册/") + name, gif);
        f.files << photoFile(QStringLiteral("/相册"), name);
    }
    PhotoGalleryPage *page = f.open(0);
    QVERIFY(GalleryFixture::waitShown(page));
    PhotoItemContainer *container = page->container();
    for (const int position : {1, 2})
        QTRY_VERIFY(container->pageAt(position) && !container->pageAt(position)->view()->image().isNull());
    // Hidden, they show their first frame and play nothing.
    for (const int position : {1, 2}) {
        QVERIFY(!container->pageAt(position)->player()->isPlaying());
        // The first frame shown on a hidden page is a still picture and does not count as played.
        QCOMPARE(container->pageAt(position)->player()->framesShown(), 0);
    }
    QCOMPARE(PhotoFramePlayer::liveDecoders(), 0);

    // Arriving, the one-time animation plays whole, from its first frame.
    PhotoItemWidget *once = container->pageAt(1);
    QList<QRgb> seen;
    // The centre pixel of each frame is recorded. Connecting while the page is still hidden means
    // that the very first frame is caught too.
    connect(once->player(), &PhotoFramePlayer::frameReady, once, [&seen, once] {
        seen.append(once->view()->image().pixel(once->view()->image().rect().center()) & 0xffffff);
    });
    QSignalSpy finished(once->player(), &PhotoFramePlayer::finished);
    container->showNext(1);
    QCOMPARE(container->currentPage(), once);
    // wait() needs a signal sent after it starts. No events run between showNext() and this line,
    // so the end of the animation cannot be missed.
    QVERIFY(finished.wait(10000));
    // The exact list shows that the frames came in order, from the first one and without a repeat.
    QCOMPARE(seen, (QList<QRgb>{QColor(Qt::red).rgb() & 0xffffff, QColor(Qt::green).rgb() & 0xffffff,
                                QColor(Qt::blue).rgb() & 0xffffff}));

    // Leaving it stops it; the next one plays; coming back starts it over.
    container->showNext(1);
    // Still alive, although no longer shown: the page behind the current one is kept.
    QVERIFY(!once->player()->isPlaying());
    QTRY_VERIFY(container->currentPage()->player()->framesShown() > 0);
    container->showNext(-1);
    QCOMPARE(container->currentPage(), once);
    QVERIFY(!container->pageAt(2)->player()->isPlaying());
    // Emptied so that only the second run is counted. The spy still holds the first finish, but
    // wait() returns only for a new one.
    seen.clear();
    QVERIFY(finished.wait(10000));
    QCOMPARE(seen.size(), colours.size());
    QCOMPARE(seen.first(), QColor(Qt::red).rgb() & 0xffffff);
}

void TestPhotoGalleryPage::picturesAheadDownloadOnlyOnWifi()
{
    nastest::PhoneScope phone;
    GalleryFixture f(6);
    // Comes after the fixture, whose constructor sets the network to Wi-Fi.
    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    PhotoGalleryPage *page = f.open(0);
    QVERIFY(GalleryFixture::waitShown(page));
    PhotoItemContainer *container = page->container();
    // On mobile data the pages ahead find their pictures but fetch nothing until looked at.
    for (const int position : {1, 2})
        QTRY_COMPARE(container->pageAt(position)->model()->loadStatus(), PhotoLoadStatus::located);
    // Just the picture on screen; both pages ahead stop once they know where theirs is.
    QCOMPARE(f.fullImageRequests(), 1);
    container->showNext(1);
    QVERIFY(GalleryFixture::waitShown(page));
    QCOMPARE(f.fullImageRequests(photoName(1)), 1);
    QTRY_COMPARE(container->pageAt(3)->model()->loadStatus(), PhotoLoadStatus::located);
    // The first two photos, one each. The page now two ahead has located its picture without
    // fetching it.
    QCOMPARE(f.fullImageRequests(), 2);
    // Kept on the phone once shown.
    QTRY_VERIFY(container->currentPage()->model()->originFilePath());

    // Pictures already on the phone are decoded ahead all the same.
    f.navigator->pop();
    // Opens the first photo again, still on mobile data; the two pictures fetched before are now
    // files on the phone.
    page = f.open(0);
    QVERIFY(GalleryFixture::waitShown(page));
    // Its thumbnail may show first; the full picture follows without a transfer.
    QTRY_VERIFY(page->container()->pageAt(1));
    QTRY_COMPARE(page->container()->pageAt(1)->layer(), PhotoItemWidget::Layer::full);
    // The count has not moved, so both pictures came from the phone.
    QCOMPARE(f.fullImageRequests(), 2);

    // On Wi-Fi the next pictures are fetched ahead of the swipe.
    f.navigator->pop();
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // Starts at photos that have not been fetched yet, so their requests can only come from this
    // opening.
    page = f.open(3);
    QVERIFY(GalleryFixture::waitShown(page));
    for (const int position : {4, 5})
        QTRY_VERIFY(page->container()->pageAt(position) &&
                    page->container()->pageAt(position)->layer() == PhotoItemWidget::Layer::full);
    QCOMPARE(f.fullImageRequests(photoName(4)), 1);
}

void TestPhotoGalleryPage::openedPageLooksUpAtOnce()
{
    GalleryFixture f(8);
    // Pages built ahead wait this long before they look up their picture: longer than any wait here.
    PhotoViewModel::setLookupDelayMs(3600 * 1000);
    // The hour's delay is already set, so a picture that appears within the 30 s of waitShown()
    // shows that the page opened directly did not wait for it.
    PhotoGalleryPage *page = f.open(2);
    QVERIFY(GalleryFixture::waitShown(page));
    PhotoItemContainer *container = page->container();
    // The pages ahead keep the delay: a fast swipe starts no lookup for pages it only passes.
    for (const int position : {3, 4}) {
        QVERIFY(container->pageAt(position));
        // The states are ordered, so "less than located" takes in every step before the lookup has
        // found the picture.
        QVERIFY(container->pageAt(position)->model()->loadStatus() < PhotoLoadStatus::located);
    }
    // Only the page on screen has asked for its picture.
    QCOMPARE(f.fullImageRequests(), 1);
    // A page swiped to looks up at once too.
    container->showNext(1);
    QVERIFY(GalleryFixture::waitShown(page));
    QCOMPARE(f.fullImageRequests(photoName(3)), 1);
    PhotoViewModel::setLookupDelayMs(0);
}

void TestPhotoGalleryPage::pagesAheadDecodeTheirThumbnailOnlyWhenShown()
{
    GalleryFixture f(6);
    // Thumbnails of sizes of their own, so each one's decode can be told apart.
    QList<QSize> thumbnail;
    // The pictures saved are 40, 42, 44 and 46 pixels wide, one for the page that opens and one
    // for each page kept around it.
    for (int i = 0; i <= 3; ++i) {
        QVERIFY(awaitTask(FileThumbnailCache::saveThumbFile(&f.session.get().login(), f.files.at(i),
                                                            jpegOf(QSize(40 + 2 * i, 30), Qt::red), 32, 32)));
        const std::optional<QString> file =
            awaitTask(FileThumbnailCacheHelper::getThumbnailFile(&f.session.get().login(), f.files.at(i)));
        QVERIFY(file);
        // The size is read back from the stored file, which need not be the size handed in.
        // QImageReader gets it without going through the decoder that DecodeLog watches.
        thumbnail << QImageReader(*file).size();
        // Counting by size works only if no two are alike, so that is checked here. For the first
        // one the list to compare with is empty.
        QVERIFY(!thumbnail.mid(0, i).contains(thumbnail.last()));
    }
    // The pages ahead stay at their thumbnail, and no full picture arrives.
    PhotoViewModel::setLookupDelayMs(3600 * 1000);
    // Checks leave the test early when they fail; the guard puts the process-wide delay back even
    // then.
    const auto restore = qScopeGuard([] { PhotoViewModel::setLookupDelayMs(0); });
    // The page on screen ignores the delay, so its full picture has to be held at the server.
    f.stall();
    // Created after the thumbnails were saved, so only decodes made for the pages are counted.
    DecodeLog decodes;
    PhotoGalleryPage *page = f.open(1);
    QVERIFY(page);
    PhotoItemContainer *container = page->container();
    QTRY_VERIFY(!container->currentPage()->view()->image().isNull());
    QCOMPARE(container->currentPage()->view()->image().size(), thumbnail.at(1));
    // Hidden pages at their thumbnail have decoded nothing of it.
    for (const int position : {0, 2, 3})
        QTRY_VERIFY(container->pageAt(position) &&
                    container->pageAt(position)->layer() == PhotoItemWidget::Layer::thumbnail);
    // A decode still queued would make a count of zero meaningless, so the pool is emptied first
    // and its results are delivered before counting.
    QVERIFY(FileThumbnailUtil::pool()->waitForDone(10000));
    testsupport::settleEvents();
    for (const int position : {0, 2, 3}) {
        QCOMPARE(decodes.count(thumbnail.at(position)), 0);
        QVERIFY(container->pageAt(position)->view()->image().isNull());
    }
    // Swiped to before its full picture, a page shows its thumbnail under the spinner.
    container->showNext(1);
    PhotoItemWidget *shown = container->currentPage();
    QCOMPARE(shown->model()->file().name, photoName(2));
    QTRY_VERIFY(!shown->view()->image().isNull());
    QCOMPARE(shown->view()->image().size(), thumbnail.at(2));
    QCOMPARE(shown->layer(), PhotoItemWidget::Layer::thumbnail);
    QVERIFY(shown->isLoading());
    // Being shown caused exactly one decode, while the page after it still has none.
    QCOMPARE(decodes.count(thumbnail.at(2)), 1);
    QCOMPARE(decodes.count(thumbnail.at(3)), 0);
    // The full picture then takes its place.
    f.release();
    QVERIFY(GalleryFixture::waitShown(page));
    // The full picture replaced the thumbnail inside the same widget; the page was not built anew.
    QCOMPARE(page->container()->currentPage(), shown);
}

namespace {
// Animation time that moves only when the test says so, a frame at a time.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    void step(qint64 ms)
    {
        // The time moves first, because advance() makes the running animations read elapsed().
        m_elapsed += ms;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

}  // namespace

// A turn of the spinner shows twelve steps: a frame that leaves the leading dot where it was
// repaints nothing (nor the photo beneath).
void TestPhotoGalleryPage::spinnerPaintsOncePerDot()
{
    SteppedAnimationDriver driver;
    // From here on animations move only through step(), so the number of frames does not depend on
    // the speed of the machine.
    driver.install();
    QWidget window;
    window.resize(100, 100);
    auto *spinner = new PhotoLoadingSpinner(&window);
    // Kept hidden while the window appears, so the counter is in place before the spinner is shown
    // for the first time.
    spinner->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter counter;
    spinner->installEventFilter(&counter);
    spinner->show();
    QCoreApplication::processEvents();
    // Showing the spinner paints it once; that paint is not part of the turn.
    counter.paints = 0;
    // One turn (1.2 s) in 60 Hz frames.
    for (int frame = 0; frame < 75; ++frame) {
        driver.step(16);
        QCoreApplication::processEvents();
    }
    // Twelve steps should give twelve paints; one more or less is allowed for where the turn
    // begins. A paint for every frame would give about 75.
    QVERIFY2(counter.paints >= 11 && counter.paints <= 13, qPrintable(QString::number(counter.paints)));
    driver.uninstall();
}
