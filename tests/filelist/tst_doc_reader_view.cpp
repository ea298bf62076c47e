// The document reader on real PDFs made here with QPdfWriter, in a phone-sized window: which pages
// it renders and keeps as the view moves, and the sharp re-render of a zoom.

#include <viewer/internal/reader/doc_pdf_view.h>
#include <viewer/internal/reader/doc_reader_view.h>

#include <kit/screen_util.h>

#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {
// A4 pages, each with its number and a black bar.
bool writePages(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter p(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        p.fillRect(QRect(40, 40, 300, 30), Qt::black);
        p.drawText(QPointF(40, 120), QStringLiteral("page %1").arg(page + 1));
    }
    return p.end();
}

// One A4 page whose top-left corner holds vertical stripes one point wide: at the width of a
// phone they blur into grey, zoomed they are black and white.
bool writeStripes(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter p(&writer);
    for (int x = 20; x < 220; x += 2) p.fillRect(QRect(x, 20, 1, 200), Qt::black);
    return p.end();
}

// The renderer's ink over white, as the painter puts it (the reader keeps its pages so).
QImage onPaper(const QImage &ink)
{
    QImage page(ink.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(0, 0, ink);
    return page;
}

// The dark stripes crossed along a row: runs of dark pixels, each ended by a light one.
int darkRuns(const QImage &image, int y, int fromX, int toX)
{
    int runs = 0;
    bool inDark = false;
    for (int x = fromX; x < toX; ++x) {
        const int l = image.pixelColor(x, y).lightness();
        if (l < 80 && !inDark) {
            inDark = true;
            ++runs;
        } else if (l > 180) {
            inDark = false;
        }
    }
    return runs;
}
}  // namespace

class TestDocReaderView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstPageShowsBeforeTheRest();
    void heldPagesAreTheRenderersInkOnWhite();
    void onlyPagesNearTheViewAreRenderedAndFarOnesDropped();
    void zoomRendersTheVisiblePartAtTheZoomedScale();
    void dragScrollsAndCtrlWheelZooms();
    void textHasNoDesktopScrollBar();

private:
    // Opens the file in the reader and waits until the PDF view is open and has nothing to do.
    void openPdf(const QString &path, DocPdfView *&view);

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    DocReaderView *m_reader = nullptr;
};

void TestDocReaderView::init()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    m_window = std::make_unique<QWidget>();
    m_window->resize(375, 768);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_reader = new DocReaderView(m_window.get());
    layout->addWidget(m_reader);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDocReaderView::cleanup()
{
    m_window.reset();
}

void TestDocReaderView::openPdf(const QString &path, DocPdfView *&view)
{
    m_reader->open(path);
    view = m_reader->pdfView();
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(m_reader->state(), DocReaderState::opened, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && view->isIdle(), 20000);
}

void TestDocReaderView::firstPageShowsBeforeTheRest()
{
    const QString path = m_dir.filePath(QStringLiteral("forty.pdf"));
    QVERIFY(writePages(path, 40));
    m_reader->open(path);
    DocPdfView *view = m_reader->pdfView();
    QVERIFY(view);
    QSignalSpy rendered(view, &DocPdfView::pageRendered);
    QList<int> heldWhenOpened{-1};
    connect(m_reader, &DocReaderView::stateChanged, this, [&heldWhenOpened, view](DocReaderState state) {
        if (state == DocReaderState::opened)
            heldWhenOpened = view->heldPages();
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_reader->state(), DocReaderState::opened, 20000);
    // Opened means the first page is there, and nothing else has been rendered yet.
    QCOMPARE(heldWhenOpened, QList<int>{0});
    QVERIFY(!rendered.isEmpty());
    QCOMPARE(rendered.first().first().toInt(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(view->isIdle(), 20000);
    QVERIFY(rendered.size() > 1);  // then the pages below it follow

    // On screen the first page is its rendering, pixel for pixel at the screen's ratio.
    const QImage page = onPaper(view->pageImage(0));
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.devicePixelRatio(), view->devicePixelRatioF());
    QVERIFY(shot.width() == page.width() && shot.height() > page.height());
    int differing = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) differing += qGray(shot.pixel(x, y)) / 8 != qGray(page.pixel(x, y)) / 8;
    }
    QVERIFY2(differing < page.width() * page.height() / 100, qPrintable(QString::number(differing)));
}

void TestDocReaderView::heldPagesAreTheRenderersInkOnWhite()
{
    // Antialiased coloured text: ink of every alpha, whose colour the alpha scales.
    const QString path = m_dir.filePath(QStringLiteral("coloured.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter p(&writer);
        QFont font;
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(QColor(0x10, 0x9D, 0xFF));
        p.drawText(QPointF(40, 120), QStringLiteral("Ink of every alpha"));
        QVERIFY(p.end());
    }
    DocPdfView *view = nullptr;
    openPdf(path, view);
    if (QTest::currentTestFailed())
        return;
    const QImage held = view->pageImage(0);
    QPdfDocument document;
    QCOMPARE(document.load(path), QPdfDocument::Error::None);
    const QImage ink = document.render(0, held.size());
    int partial = 0;
    for (int y = 0; y < ink.height(); ++y) {
        for (int x = 0; x < ink.width(); ++x) partial += qAlpha(ink.pixel(x, y)) % 255 != 0;
    }
    QVERIFY2(partial > 100, qPrintable(QString::number(partial)));
    // Opaque, and what the painter makes of the ink over white, channel for channel.
    QCOMPARE(held.format(), QImage::Format_RGB32);
    QCOMPARE(held, onPaper(ink));
}

void TestDocReaderView::onlyPagesNearTheViewAreRenderedAndFarOnesDropped()
{
    const QString path = m_dir.filePath(QStringLiteral("sixty.pdf"));
    QVERIFY(writePages(path, 60));
    m_reader->open(path);
    DocPdfView *view = m_reader->pdfView();
    QVERIFY(view);
    QSignalSpy rendered(view, &DocPdfView::pageRendered);
    QTRY_VERIFY_WITH_TIMEOUT(m_reader->state() == DocReaderState::opened && view->isIdle(), 20000);

    const DocPagePlan &plan = view->plan();
    QCOMPARE(plan.pageCount(), 60);
    const auto renderedPages = [&rendered] {
        QList<int> pages;
        for (const QList<QVariant> &args : std::as_const(rendered)) pages << args.first().toInt();
        return pages;
    };
    // The top of the document: its first pages, at the size they are shown, and nothing further.
    const QList<int> wanted = plan.pagesToRender(view->viewRect());
    QVERIFY(wanted.size() < 6);
    for (int page : renderedPages()) QVERIFY2(wanted.contains(page), qPrintable(QString::number(page)));
    QCOMPARE(view->heldPages().size(), wanted.size());
    const qreal ratio = view->devicePixelRatioF();
    for (int page : view->heldPages()) {
        QCOMPARE(view->pageImage(page).size(), (QSizeF(plan.fittedSize(page)) * ratio).toSize());
        QCOMPARE(plan.fittedSize(page).width(), view->viewport()->width());
    }

    // Far down the document: the pages there come in, the first ones are let go.
    rendered.clear();
    view->verticalScrollBar()->setValue(plan.pageRect(40).top());
    QTRY_VERIFY_WITH_TIMEOUT(view->isIdle(), 20000);
    QVERIFY(renderedPages().contains(40));
    const QList<int> held = view->heldPages();
    QVERIFY2(!held.contains(0) && !held.contains(5), qPrintable(QDebug::toString(held)));
    for (int page : held) QVERIFY(plan.keeps(page, view->viewRect()));
    for (int page : renderedPages()) QVERIFY2(page > 30, qPrintable(QString::number(page)));

    // Back to the top: the first page is rendered again.
    rendered.clear();
    view->verticalScrollBar()->setValue(0);
    QTRY_VERIFY_WITH_TIMEOUT(view->isIdle(), 20000);
    QVERIFY(renderedPages().contains(0));
    QVERIFY(!view->heldPages().contains(40));
}

void TestDocReaderView::zoomRendersTheVisiblePartAtTheZoomedScale()
{
    const QString path = m_dir.filePath(QStringLiteral("stripes.pdf"));
    QVERIFY(writeStripes(path));
    DocPdfView *view = nullptr;
    openPdf(path, view);
    if (QTest::currentTestFailed())
        return;
    const qreal ratio = view->devicePixelRatioF();
    const DocPagePlan &plan = view->plan();
    // The stripes span points 20..220 of a 595-point page, one every two points; a row through
    // them. At the fitted scale (under a pixel per point) they cannot all be told apart.
    const double fitScale = plan.fittedSize(0).width() * ratio / 595.0;
    const QImage fitted = onPaper(view->pageImage(0));
    QVERIFY(darkRuns(fitted, int(120 * fitScale), int(40 * fitScale), int(140 * fitScale)) < 40);

    QSignalSpy tiles(view, &DocPdfView::tileRendered);
    view->setZoom(4, QPointF(0, 0));
    QCOMPARE(view->zoom(), 4.0);
    QTRY_VERIFY_WITH_TIMEOUT(!tiles.isEmpty() && view->isIdle(), 20000);
    const DocPdfView::Tile tile = view->tile(0);
    QCOMPARE(tile.zoom, 4.0);
    // The visible part of the page, at four times the fitted scale, and not the whole page.
    QVERIFY(tile.rect.contains(QRect(QPoint(0, 0), view->viewport()->size())));
    QVERIFY(tile.rect.width() < plan.pageRect(0).width());
    QCOMPARE(tile.image.size(), (QSizeF(tile.rect.size()) * ratio).toSize());
    // Zoomed, the 50 stripes between points 40 and 140 are each seen.
    const double zoomScale = fitScale * 4;
    const int runs = darkRuns(onPaper(tile.image), int(120 * zoomScale), int(40 * zoomScale), int(140 * zoomScale));
    QVERIFY2(runs >= 48 && runs <= 51, qPrintable(QString::number(runs)));
    // The fitted rendering stays as it was: memory grows by the visible part only.
    QCOMPARE(view->pageImage(0).size(), fitted.size());

    // Moving the zoomed view past the tile renders the newly visible part.
    tiles.clear();
    view->verticalScrollBar()->setValue(plan.pageRect(0).height() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(!tiles.isEmpty() && view->isIdle(), 20000);
    QVERIFY(view->tile(0).rect.contains(QRect(QPoint(0, plan.pageRect(0).height() / 2), view->viewport()->size())));

    // Back to the fitted width: the tile is let go.
    view->setZoom(1, QPointF(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(view->isIdle(), 20000);
    QVERIFY(view->tile(0).image.isNull());
}

void TestDocReaderView::dragScrollsAndCtrlWheelZooms()
{
    const QString path = m_dir.filePath(QStringLiteral("five.pdf"));
    QVERIFY(writePages(path, 5));
    DocPdfView *view = nullptr;
    openPdf(path, view);
    if (QTest::currentTestFailed())
        return;
    QWidget *port = view->viewport();
    // The content follows the finger: up by 150 goes 150 down the document.
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(200, 500));
    QTest::mouseMove(port, QPoint(200, 420));
    QTest::mouseMove(port, QPoint(200, 350));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(200, 350));
    QCOMPARE(view->verticalScrollBar()->value(), 150);

    // Ctrl and the wheel stand in for a pinch: one notch is a quarter more, around the pointer.
    const QPointF at(100, 200);
    const QPoint contentAt = view->viewRect().topLeft() + at.toPoint();
    QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(port, &wheel);
    QCOMPARE(view->zoom(), 1.25);
    QCOMPARE(view->viewRect().topLeft() + at.toPoint(), contentAt * 1.25);
}

void TestDocReaderView::textHasNoDesktopScrollBar()
{
    const QString path = m_dir.filePath(QStringLiteral("long.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 400; ++i) f.write(QStringLiteral("第 %1 行\n").arg(i).toUtf8());
    f.close();
    m_reader->open(path);
    QTRY_COMPARE_WITH_TIMEOUT(m_reader->state(), DocReaderState::opened, 20000);
    auto *text = m_reader->findChild<QAbstractScrollArea *>(QStringLiteral("docReaderText"));
    QVERIFY(text);
    QTRY_VERIFY(text->isVisible());
    QVERIFY(!text->verticalScrollBar()->isVisible());
    QVERIFY(!text->horizontalScrollBar()->isVisible());
    QVERIFY(text->verticalScrollBar()->maximum() > 0);  // it still scrolls
    QVERIFY(text->findChild<QWidget *>(QStringLiteral("scrollIndicator")));
}

QTEST_MAIN(TestDocReaderView)
#include "tst_doc_reader_view.moc"
