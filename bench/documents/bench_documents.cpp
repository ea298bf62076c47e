// Opens PDFs of 20, 100 and 300 A4 pages (made here with QPdfWriter) in the project's document
// reader on a phone-sized window and measures the time until its first page is shown (rendered and
// painted), then scrolls to the last page measuring the longest UI-thread stall (the largest gap
// between ticks of a 2 ms timer) and the peak memory of the process (VmHWM, reset before each open).
// The peer (the floor) is a bare QPdfDocument that loads the same file, renders its first page at
// the same pixel size and shows it: a plain window the size of the reader's page area painted white with the page's
// pixels drawn over it one to one, measured right after that paint as the reader is. The two run
// alternately, and the reader's first page must equal the floor's pixels on white. The floor's
// render alone is printed beside it. Prints "ratio documents-first-page-<pages> <floor / reader>" (median
// of the rounds) with the peak memory and the longest stall beside it. Each stall is split into the
// UI thread's own CPU time and its time waiting for a core, so a busy machine's stalls are told
// from the reader's. Run at pixel ratio 3.
// BENCH_SMOKE=1: 20 pages, one round.
#include <viewer/internal/reader/doc_pdf_view.h>
#include <viewer/internal/reader/doc_reader_view.h>

#include <kit/screen_util.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
bool writePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(96);
    QPainter p(&writer);
    if (!p.isActive())
        return false;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        QFont heading;
        heading.setPixelSize(28);
        heading.setBold(true);
        p.setFont(heading);
        p.drawText(QRect(40, 40, 700, 50), QStringLiteral("年度报告 · 第 %1 页").arg(page + 1));
        p.fillRect(QRect(40, 100, 700, 4), QColor(0x10, 0x9D, 0xFF));
        QFont body;
        body.setPixelSize(15);
        p.setFont(body);
        for (int line = 0; line < 30; ++line)
            p.drawText(QRect(40, 130 + line * 28, 700, 24),
                       QStringLiteral("第 %1 行：家庭存储演示文档，内容在本机生成。Line %1 of page %2.")
                           .arg(line + 1)
                           .arg(page + 1));
        p.fillRect(QRect(480, 960, 240, 120), QColor::fromHsv((page * 70) % 360, 120, 230));
    }
    return p.end();
}

// A page's ink (the floor's on transparent paper, or the reader's already on white) on white
// paper, as the screen shows it.
QImage onWhite(const QImage &ink)
{
    QImage paper(ink.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, ink);
    painter.end();
    return paper;
}

// The least a window showing a rendered page does: white paper, the page's pixels drawn over it one
// device pixel to one (the painter's scaling undone, so no pixel is resampled).
class FloorView : public QWidget
{
public:
    QImage page;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const qreal ratio = devicePixelRatioF();
        painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        painter.drawImage(0, 0, page);
    }
};

// Equal sizes and every channel within 2 (compositing rounds differently).
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) {
            if (std::abs(int(p[i]) - int(q[i])) > 2)
                return false;
        }
    }
    return true;
}

void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

qint64 peakMemoryKib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The largest gap between ticks of a fast timer while it runs: how long the UI thread was held up.
// Beside it, what the UI thread did within that gap, from the kernel's account of the thread
// (/proc/thread-self/schedstat): the CPU time it ran, and the time it was ready to run but waited
// for a core. A gap that is mostly waiting for a core is the machine's, not the reader's; what is
// neither was the thread asleep (a lock, a wait on another thread).
class StallMeter : public QObject
{
public:
    struct Gap
    {
        qint64 ms = 0;
        qint64 cpuMs = 0;
        qint64 queuedMs = 0;
    };

    StallMeter()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_clock.restart();
            const Sched now = sched();
            if (gap > m_longest.ms)
                m_longest = Gap{gap, (now.runNs - m_at.runNs) / 1000000, (now.waitNs - m_at.waitNs) / 1000000};
            m_busiest = std::max(m_busiest, (now.runNs - m_at.runNs) / 1000000);
            m_at = now;
        });
        m_at = sched();
        m_clock.start();
        m_timer.start();
    }
    Gap longest() const { return m_longest; }
    // The most CPU time the UI thread ran between two ticks.
    qint64 busiestMs() const { return m_busiest; }

private:
    struct Sched
    {
        qint64 runNs = 0;
        qint64 waitNs = 0;
    };
    static Sched sched()
    {
        Sched out;
        if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
            long long run = 0, wait = 0;
            if (std::fscanf(f, "%lld %lld", &run, &wait) == 2)
                out = Sched{run, wait};
            std::fclose(f);
        }
        return out;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    Gap m_longest;
    qint64 m_busiest = 0;
    Sched m_at;
};

// Runs the event loop until done() holds or the time is up. The loop sleeps between events (a
// short timer wakes it to look), so it takes no CPU from the reader's worker.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // As a running event loop would: objects the reader let go are freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct ReaderRun
{
    bool ok = false;
    double firstPageMs = 0;
    StallMeter::Gap stall;
    qint64 busiestMs = 0;
    qint64 peakKib = 0;
    QImage firstPage;
    QSize pageArea;
};

ReaderRun runReader(QWidget *window, const QString &path)
{
    ReaderRun run;
    auto *reader = new DocReaderView(window);
    window->layout()->addWidget(reader);
    QCoreApplication::processEvents();
    resetPeakMemory();

    QElapsedTimer clock;
    clock.start();
    reader->open(path);
    DocPdfView *pages = reader->pdfView();
    // Shown: the page's pixels painted on the screen, measured right after that paint.
    bool shown = false;
    QObject::connect(pages, &DocPdfView::pageRendered, pages, [&](int page) {
        if (page != 0 || shown)
            return;
        pages->viewport()->repaint();
        run.firstPageMs = clock.nsecsElapsed() / 1e6;
        shown = true;
    });
    if (!waitFor([&shown] { return shown; }, 60000)) {
        std::fprintf(stderr, "the first page was not shown\n");
        delete reader;
        return run;
    }
    run.firstPage = pages->pageImage(0);
    run.pageArea = pages->viewport()->size();

    // A fast fling to the end: one screen every frame, then the last page must come in.
    {
        StallMeter meter;
        QScrollBar *bar = pages->verticalScrollBar();
        QTimer frames;
        frames.setInterval(16);
        QObject::connect(&frames, &QTimer::timeout, pages, [bar, pages] {
            bar->setValue(std::min(bar->maximum(), bar->value() + pages->viewport()->height()));
        });
        frames.start();
        const int last = pages->plan().pageCount() - 1;
        const bool reached = waitFor(
            [bar, pages, last] {
                return pages->plan().pageCount() > 0 && bar->value() == bar->maximum() &&
                       !pages->pageImage(last).isNull() && pages->isIdle();
            },
            120000);
        frames.stop();
        if (!reached) {
            std::fprintf(stderr, "the last page was not shown\n");
            delete reader;
            return run;
        }
        run.stall = meter.longest();
        run.busiestMs = meter.busiestMs();
    }
    run.peakKib = peakMemoryKib();
    run.ok = true;
    delete reader;
    return run;
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = qEnvironmentVariableIntValue("BENCH_SMOKE") == 1;
    const auto arg = [&args](const QString &name, const QString &fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    QList<int> counts;
    for (const QString &c : arg(QStringLiteral("--pages"), smoke ? QStringLiteral("20") : QStringLiteral("20,100,300"))
                                .split(QLatin1Char(',')))
        counts << c.toInt();
    const int rounds = smoke ? 1 : std::max(1, arg(QStringLiteral("--rounds"), QStringLiteral("5")).toInt());
    const QString folder = arg(QStringLiteral("--folder"), QDir::tempPath());
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);

    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
    window.show();
    const qreal ratio = window.devicePixelRatioF();
    const int pixelWidth = int(std::lround(window.width() * ratio));
    std::printf("pixel ratio %.1f, page width %d px\n", ratio, pixelWidth);

    QStringList paths;
    for (int count : counts) {
        const QString path = QDir(folder).filePath(QStringLiteral("doc_%1.pdf").arg(count));
        if (!writePdf(path, count)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        paths << path;
    }

    // The floor's window is the size of the reader's page area, learnt from one open left out of
    // the figures.
    FloorView floorView;
    {
        const ReaderRun first = runReader(&window, paths.first());
        if (!first.ok)
            return 1;
        floorView.resize(first.pageArea);
        floorView.show();
    }
    std::printf("page area %dx%d\n", floorView.width(), floorView.height());

    QList<QList<double>> floorMs(counts.size()), renderMs(counts.size()), readerMs(counts.size());
    QList<qint64> peakKib(counts.size(), 0);
    QList<QList<double>> stallMs(counts.size()), stallCpuMs(counts.size()), busiestMs(counts.size());
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < counts.size(); ++i) {
            QImage floorPage;
            const auto runFloor = [&] {
                QElapsedTimer clock;
                clock.start();
                QPdfDocument document;
                if (document.load(paths.at(i)) != QPdfDocument::Error::None)
                    return false;
                const QSizeF points = document.pagePointSize(0);
                const QSize fitted = DocPagePlan::fitted(points, window.width());
                const QSize size(int(std::lround(fitted.width() * ratio)), int(std::lround(fitted.height() * ratio)));
                floorPage = document.render(0, size);
                renderMs[i] << clock.nsecsElapsed() / 1e6;
                // Premultiplied, the painter blends the ink over the paper with its fastest path.
                floorView.page = floorPage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                floorView.repaint();
                floorMs[i] << clock.nsecsElapsed() / 1e6;
                floorView.page = QImage();
                return true;
            };
            // The floor and the reader take turns at going first, so neither always meets a cold file.
            const bool floorFirst = round % 2 == 0;
            if (floorFirst && !runFloor())
                return 1;
            const ReaderRun run = runReader(&window, paths.at(i));
            if (!run.ok)
                return 1;
            if (!floorFirst && !runFloor())
                return 1;
            if (!samePixels(onWhite(run.firstPage), onWhite(floorPage))) {
                std::fprintf(stderr, "the reader's first page of %d differs from the floor's render\n", counts.at(i));
                return 1;
            }
            readerMs[i] << run.firstPageMs;
            peakKib[i] = std::max(peakKib[i], run.peakKib);
            stallMs[i] << double(run.stall.ms);
            stallCpuMs[i] << double(run.stall.cpuMs);
            busiestMs[i] << double(run.busiestMs);
            std::printf(
                "round %d, %d pages: first page %.1f ms, longest stall %lld ms (the UI thread ran %lld ms of "
                "it and waited for a core %lld ms), most UI thread CPU between two ticks %lld ms\n",
                round + 1, counts.at(i), run.firstPageMs, run.stall.ms, run.stall.cpuMs, run.stall.queuedMs,
                run.busiestMs);
            std::fflush(stdout);
        }
    }
    std::printf("%-8s%8s%14s%14s%16s%14s%16s%14s%18s%18s\n", "pages", "rounds", "floor ms", "render ms",
                "first page ms", "peak MiB", "median stall ms", "max stall ms", "median stall CPU", "max busiest CPU");
    for (int i = 0; i < counts.size(); ++i)
        std::printf("%-8d%8d%14.2f%14.2f%16.2f%14.1f%16.0f%14.0f%18.0f%18.0f\n", counts.at(i), rounds,
                    median(floorMs.at(i)), median(renderMs.at(i)), median(readerMs.at(i)), peakKib.at(i) / 1024.0,
                    median(stallMs.at(i)), *std::max_element(stallMs.at(i).cbegin(), stallMs.at(i).cend()),
                    median(stallCpuMs.at(i)), *std::max_element(busiestMs.at(i).cbegin(), busiestMs.at(i).cend()));
    for (int i = 0; i < counts.size(); ++i) {
        std::printf("ratio documents-first-page-%d %.2f\n", counts.at(i),
                    median(floorMs.at(i)) / std::max(1e-3, median(readerMs.at(i))));
        std::printf(
            "  documents-%d: peak memory %.1f MiB (goal under 250), longest UI stall scrolling to the last "
            "page %.0f ms, median of the rounds (goal at most 50)\n",
            counts.at(i), peakKib.at(i) / 1024.0, median(stallMs.at(i)));
    }
    return 0;
}
