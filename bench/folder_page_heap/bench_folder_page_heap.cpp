// bench_folder_page_heap [opens]
// The heap the folder page leaves behind. The whole app (providers, route observers, navigator) of a
// signed-in session opens the folder page through its route table over a folder of a few dozen
// folders, pictures, documents and other files, and closes it again: in turn once its listing and
// thumbnails are in, as soon as its listing is in, and before its listing came. The stand-in
// operator and NAS run in a child process, so their request logs are not counted. After a warm-up
// of 50 opens, blocks of 50 opens alternate with the floor: a plain page of the same names in a list
// view, pushed and popped through the same navigator. The heap in use (malloc's bytes handed out,
// after malloc_trim) is read before and after each block, once the closed pages are gone and their
// work has ended, so each side's growth per open is the sum of its own blocks' growth over its
// opens. Prints the heap in use at opens 50, 100, 250, 500 and 1,000 (as far as the run goes), the
// time per open of each side and "ratio folder-page-heap-<opens> <256 B / the page's growth per
// open>" (at least 1.0 holds the goal of a flat heap). Checks: every page lists the folder whole.
// A page's first load starts without its usual 300 ms wait, which only made the run long.

#include "bench/lib/cpu_time.h"
#include "bench/lib/pictures.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"
#include "tests/support/phone_scope.h"
#include "tests/support/test_session.h"

#include <filelist/internal/page/file_list_page.h>
#include <list_kit/list_rows.h>
#include <login/model/auth_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <main/internal/nimvara_inner.h>
#include <protocol/http/file_http_client.h>
#include <platform/app_paths.h>
#include <thumbnail/file_thumbnail_util.h>
#include <vmodel/file_list_vmodel.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/refresh/common_refresh_base.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QBuffer>
#include <QEventLoop>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWarmUp = 50;
constexpr double kAllowanceBytes = 256;

int fail(const char *what)
{
    std::fprintf(stderr, "bench_folder_page_heap: %s\n", what);
    return 1;
}

// Bytes the allocator has handed out and not had back, every arena and mapped block included,
// once what it can give back has gone.
qint64 heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Runs the loop until done() holds, looking every millisecond; false when it never did.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // A timer of its own, not a single shot: that one would stay queued until it fired.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    look.start();
    loop.exec();
    return done();
}

// Everything already posted has run, closed pages included, and the thumbnail work the closed pages
// left has ended.
void settle()
{
    waitFor([] {
        return FileThumbnailUtil::pool()->activeThreadCount() == 0 &&
               FileThumbnailUtil::ioPool()->activeThreadCount() == 0 &&
               FileThumbnailUtil::writePool()->activeThreadCount() == 0;
    });
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A small picture of its own colours in the given format.
QByteArray picture(int seed, const char *format)
{
    return bench::gradientPicture(seed, QSize(320, 240), format);
}

// A one-page document with a line of text.
QByteArray document(int seed)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 200), QStringLiteral("report %1").arg(seed));
    painter.end();
    return out;
}

// When an open closes the page: once its listing and thumbnails are in, as soon as its listing is in
// (thumbnails still loading), or before its listing came. Opens take the three in turn.
enum class Close { seen, listed, beforeListing };

struct Side
{
    const char *name;
    int opens = 0;
    qint64 growth = 0;
    double seconds = 0;
    double cpu = 0;
};

}  // namespace

// The stand-in operator and NAS, in a process of their own so that their request logs and grants are
// not counted in the page's heap. Makes the NAS folder, tells the parent the sign-in (one line of
// the token pair, one of the transfer server, one of the folder) on `ready`, and serves until `stop`
// closes.
int runPeer(int argc, char **argv, int ready, int stop)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir nasRoot;
    // The root folder: folders, pictures, documents and other files, the kinds the list shows with
    // their own icons or thumbnails.
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile f(nasRoot.path() + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    for (int i = 0; i < 6; ++i) QDir().mkpath(nasRoot.path() + QStringLiteral("/文件夹 %1").arg(i));
    for (int i = 0; i < 6; ++i) {
        if (!put(QStringLiteral("IMG_%1.jpg").arg(i), picture(i, "jpg")) ||
            !put(QStringLiteral("shot_%1.png").arg(i), picture(i + 6, "png")) ||
            !put(QStringLiteral("report_%1.pdf").arg(i), document(i)))
            return fail("cannot write the NAS folder");
    }
    const QStringList suffixes{QStringLiteral("txt"), QStringLiteral("docx"), QStringLiteral("mp3"),
                               QStringLiteral("zip"), QStringLiteral("xlsx")};
    for (int i = 0; i < 15; ++i) {
        if (!put(QStringLiteral("file_%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(suffixes[i % 5]),
                 QByteArray(100 + i, 'x')))
            return fail("cannot write the NAS folder");
    }
    testsupport::FakeNasDisk disk(nasRoot.path());
    testsupport::FakeOperator op;
    op.install([&disk](testsupport::FakeOperator &o) { disk.install(o.control()); });
    const QByteArray told =
        op.authInfoJson() + '\n' + op.transfer().baseUrl().toString().toUtf8() + '\n' + nasRoot.path().toUtf8() + '\n';
    if (::write(ready, told.constData(), size_t(told.size())) != told.size())
        return fail("cannot tell the sign-in");
    ::close(ready);
    char byte;
    while (::read(stop, &byte, 1) > 0) {
    }
    op.stop();
    return 0;
}

int main(int argc, char **argv)
{
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0)
        return fail("no pipe");
    const pid_t peer = ::fork();
    if (peer < 0)
        return fail("cannot start the stand-in operator");
    if (peer == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        _exit(runPeer(argc, argv, ready[1], stop[0]));
    }
    ::close(ready[1]);
    ::close(stop[0]);
    QByteArray told;
    char chunk[4096];
    for (ssize_t n; (n = ::read(ready[0], chunk, sizeof chunk)) > 0;) told.append(chunk, n);
    ::close(ready[0]);
    const QList<QByteArray> lines = told.split('\n');
    if (lines.size() < 3)
        return fail("the stand-in operator did not start");

    QApplication app(argc, argv);
    const int total = argc > 1 ? std::max(kWarmUp + 10, atoi(argv[1])) : 1000;
    std::vector<int> checkpoints;
    for (int at : {kWarmUp, 100, 250, 500, 1000, 2000, 5000})
        if (at <= total)
            checkpoints.push_back(at);
    if (checkpoints.back() != total)
        checkpoints.push_back(total);
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    // A page's first load waits for nothing here: the opens are what is measured, not the wait.
    CommonRefreshBase::setFirstLoadDelayMs(0);

    nastest::PhoneScope phone;
    QTemporaryDir docs;
    platform::AppPaths::setRoot(docs.path());
    AuthRepository &repo = AuthRepository::instance();
    repo.setAuthInfo(AuthInfo::fromJson(QJsonDocument::fromJson(lines[0]).toVariant().toMap()).value);
    repo.setTransferServerUrl(QString::fromUtf8(lines[1]));
    AreaLbsManager::instance().config = AreaConfig{};
    AreaLbsManager::instance().areaNo = QStringLiteral("310000");
    const QStringList names =
        QDir(QString::fromUtf8(lines[2])).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    const int rows = int(names.size());

    nastest::TestSession session;
    session.get();
    CommonToast::followNotices();

    // The whole app as the host shows it: the providers and route observers above the navigator.
    FileHttpClient::installSizeMd5Source();
    NimvaraInner::setImageCacheInitConf();
    auto window = std::make_unique<QWidget>();
    window->resize(kit::ScreenUtil::kDesignSize);
    (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
    const ModuleWindow::Scope windowScope(window.get());
    window->layout()->addWidget(NimvaraInner::buildApp());
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        return fail("the app has no navigator");
    window->show();

    QString error;
    // One open and close of the folder page: opened through the route table, shown once its first
    // listing and the thumbnails of its rows on screen are in, closed, and gone.
    int pageOpens = 0;
    const auto openPage = [&]() -> bool {
        const Close close = Close(pageOpens++ % 3);
        navigator->pushNamed(QStringLiteral("/filelist"));
        QPointer<FileListPage> page = qobject_cast<FileListPage *>(navigator->currentWidget());
        if (!page) {
            error = QStringLiteral("the route did not open the folder page");
            return false;
        }
        if (close == Close::beforeListing) {
            navigator->pop();
            if (!waitFor([&] { return page.isNull(); })) {
                error = QStringLiteral("the closed folder page stayed");
                return false;
            }
            return true;
        }
        if (!waitFor([&] { return !page || page->property("firstListingShown").toBool(); }) || !page) {
            error = QStringLiteral("the folder page showed no listing");
            return false;
        }
        if (page->vmodel()->count() != rows) {
            error = QStringLiteral("the folder page listed %1 of %2 rows").arg(page->vmodel()->count()).arg(rows);
            return false;
        }
        if (close == Close::seen && (!waitFor([&] { return !page || page->thumbnailsPending() == 0; }) || !page)) {
            error = QStringLiteral("the folder page's thumbnails never came");
            return false;
        }
        navigator->pop();
        if (!waitFor([&] { return page.isNull(); })) {
            error = QStringLiteral("the closed folder page stayed");
            return false;
        }
        return true;
    };
    // The floor: the same names in a plain list, through the same navigator.
    const auto openFloor = [&]() -> bool {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addWidget(new QLabel(QStringLiteral("NAS")));
        auto *list = new QListView;
        auto *model = new QStringListModel(names, list);
        list->setModel(model);
        column->addWidget(list);
        navigator->push(page, QStringLiteral("/floor"));
        QPointer<QWidget> guard(page);
        QCoreApplication::processEvents();
        if (model->rowCount() != rows) {
            error = QStringLiteral("the floor listed the wrong rows");
            return false;
        }
        navigator->pop();
        if (!waitFor([&] { return guard.isNull(); })) {
            error = QStringLiteral("the closed floor page stayed");
            return false;
        }
        return true;
    };

    Side project{"project"}, floor{"floor"};
    const auto runBlock = [&](Side &side, int opens, bool counted) -> bool {
        settle();
        const qint64 before = heapInUse();
        const double cpu0 = bench::processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < opens; ++i) {
            if (!(&side == &project ? openPage() : openFloor()))
                return false;
        }
        settle();
        if (counted) {
            side.seconds += clock.nsecsElapsed() / 1e9;
            side.cpu += bench::processCpuSeconds() - cpu0;
            side.growth += heapInUse() - before;
            side.opens += opens;
        }
        return true;
    };

    std::printf(
        "The folder page opened and closed through the app's navigator, %d rows (closed in turn once its "
        "thumbnails are in, once listed, before listed), against a plain list page of the same names; heap in use "
        "after malloc_trim once the closed pages and their work are gone. Warm-up: %d opens of each.\n",
        rows, kWarmUp);
    std::printf("%8s %14s %22s\n", "opens", "heap_bytes", "b_per_open_since_last");
    std::fflush(stdout);
    if (!runBlock(project, kWarmUp, false) || !runBlock(floor, kWarmUp, false))
        return fail(qPrintable(error));
    settle();
    std::vector<qint64> heaps{heapInUse()};
    std::printf("%8d %14lld %22s\n", kWarmUp, heaps.back(), "-");
    int done = kWarmUp;
    for (size_t c = 1; c < checkpoints.size(); ++c) {
        while (done < checkpoints[c]) {
            const int block = std::min(50, checkpoints[c] - done);
            // Blocks alternate which side goes first.
            const bool projectFirst = (done / 50) % 2 == 0;
            if (!runBlock(projectFirst ? project : floor, block, true) ||
                !runBlock(projectFirst ? floor : project, block, true))
                return fail(qPrintable(error));
            done += block;
        }
        settle();
        heaps.push_back(heapInUse());
        std::printf("%8d %14lld %22.1f\n", done, heaps.back(),
                    double(heaps[c] - heaps[c - 1]) / (checkpoints[c] - checkpoints[c - 1]));
        std::fflush(stdout);
    }
    // The growth over the later half of the run, when the bounded caches the first opens fill are full:
    // from the last checkpoint at or before half the opens. The floor's opens are in it too, so
    // whatever they leave counts against the page.
    size_t from = 0;
    while (from + 1 < checkpoints.size() && checkpoints[from + 1] <= total / 2) ++from;
    if (from + 1 == checkpoints.size())
        from = 0;
    const double perOpen = double(heaps.back() - heaps[from]) / (total - checkpoints[from]);
    std::printf("blocks: page %.1f bytes an open, floor %.1f (the heap a block left, whoever frees it later)\n",
                double(project.growth) / project.opens, double(floor.growth) / floor.opens);
    std::printf("time per open: page %.2f ms (cpu %.2f ms), floor %.2f ms (cpu %.2f ms)\n",
                project.seconds * 1e3 / project.opens, project.cpu * 1e3 / project.opens,
                floor.seconds * 1e3 / floor.opens, floor.cpu * 1e3 / floor.opens);
    std::printf("heap folder-page-heap-%d %.1f bytes an open from open %d to %d (goal: at most %.0f)\n", total, perOpen,
                checkpoints[from], total, kAllowanceBytes);
    std::printf("ratio folder-page-heap-%d %.3f\n", total, kAllowanceBytes / std::max(perOpen, 1.0));
    std::fflush(stdout);

    CustomLoading::dismiss();
    window.reset();
    settle();
    session.logout();
    ::close(stop[1]);
    int status = 0;
    ::waitpid(peer, &status, 0);
    return 0;
}
