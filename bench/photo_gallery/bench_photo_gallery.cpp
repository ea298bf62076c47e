// Swipes through a gallery of large NAS photos (4000 x 3000 JPEGs made here, served by the fake
// transfer server) page by page, each swipe waiting until the page shows its full picture, and
// measures the total time and the longest UI-thread stall (the largest gap between ticks of a 2 ms
// timer). The floor is a plain loop decoding the same files with QImageReader at the gallery's
// decode size. Prints "ratio photo_gallery <floor time / gallery time>" and the longest stall.
#include "tests/photo/photo_fixture.h"

#include "common/route/app_pages.h"
#include "common/widget/global.h"
#include "common/widget/module_window.h"
#include "module/auth/repository/area_lbs_manager.h"
#include "module/filelist/entity/nas_file_list.h"
#include "module/filelist/page/photo_browser/model/photo_image_decoder.h"
#include "module/filelist/page/photo_browser/photo_gallery_page.h"
#include "module/filelist/page/photo_browser/photo_item_container.h"
#include "module/filelist/page/photo_browser/photo_item_widget.h"
#include "module/filelist/page/photo_browser/zoomable_image_view.h"

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {
QByteArray photo(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 200, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 160, 90));
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "jpg");
    w.setQuality(90);
    w.write(image);
    return out;
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// The largest gap between ticks of a fast timer while it runs: how long the UI thread was busy.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Turns the UI loop until the condition holds. Unlike QTest::qWaitFor, which sleeps 10 ms between
// turns, it never idles while events wait, so the gallery is timed, not the waiting.
template <typename Condition>
bool waitUntil(Condition done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = argValue(args, QStringLiteral("--count"), 200);
    const int distinct = std::max(1, argValue(args, QStringLiteral("--distinct"), 8));
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);

    PhotoFixture fx;
    AreaLbsManager::instance().areaNo = QStringLiteral("310000");
    QList<QByteArray> pictures;
    for (int i = 0; i < distinct; ++i) pictures << photo(i);
    QList<NasFile> files;
    QStringList localPaths;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        fx.write(QStringLiteral("/bench/") + name, pictures.at(i % distinct));
        files << photoFile(QStringLiteral("/bench"), name);
        localPaths << fx.local(QStringLiteral("/bench/") + name);
    }

    auto window = std::make_unique<QWidget>();
    window->resize(kit::ScreenUtil::kDesignSize);
    auto *navigator = new kit::Navigator();
    (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
    window->layout()->addWidget(navigator);
    ModuleWindow::setOverride(window.get());
    navigator->setRoutes(AppPages::routes());
    Global::navigatorKey().attach(navigator);
    navigator->push(new QWidget, QStringLiteral("/start"));
    window->show();

    const QSize bound = PhotoItemWidget::decodeBound(window.get());

    // The floor: the same files decoded one after the other at the gallery's size.
    QElapsedTimer floorClock;
    floorClock.start();
    qint64 floorPixels = 0;
    for (const QString &path : std::as_const(localPaths))
        floorPixels += PhotoImageDecoder::decodeFileNow(path, bound).width();
    const qint64 floorMs = std::max<qint64>(1, floorClock.elapsed());

    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    navigator->pushNamed(QStringLiteral("/preview/photo/gallery"), QVariant::fromValue(NasFileList{0, files}));
    auto *page = navigator->currentWidget()->findChild<PhotoGalleryPage *>();
    if (!page) {
        std::fprintf(stderr, "the gallery did not open\n");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const bool shown = waitUntil(
            [page] {
                PhotoItemWidget *item = page->container()->currentPage();
                return item && item->layer() == PhotoItemWidget::Layer::full && !item->view()->image().isNull();
            },
            60000);
        if (!shown) {
            std::fprintf(stderr, "photo %d was not shown\n", i);
            return 1;
        }
        if (i + 1 < count)
            page->container()->showNext(1);
    }
    const qint64 galleryMs = std::max<qint64>(1, clock.elapsed());
    std::printf("photos %d (%d distinct, 4000x3000), decoded at %dx%d\n", count, distinct, bound.width(),
                bound.height());
    std::printf("floor (QImageReader loop): %lld ms, gallery swipe: %lld ms\n", (long long)floorMs,
                (long long)galleryMs);
    std::printf("longest UI-thread stall during the swipe: %lld ms\n", (long long)meter.longestMs());
    std::printf("ratio photo_gallery %.3f\n", double(floorMs) / double(galleryMs));
    Q_UNUSED(floorPixels)
    window.reset();
    ModuleWindow::setOverride(nullptr);
    return 0;
}
