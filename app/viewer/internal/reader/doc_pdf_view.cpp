#include "viewer/internal/reader/doc_pdf_view.h"

#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPinchGesture>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Pages whose sizes one task reads: a few milliseconds, so renders are not held up for long.
constexpr int kSizesPerTask = 64;
// Zoom per wheel notch with Ctrl held.
constexpr double kWheelZoomStep = 1.25;

const QColor kBackground(0xF5, 0xF5, 0xF5);

// Straight ARGB ink on white paper, in place, in one pass over the rows [from, to): per channel
// c * a / 255 (rounded as Qt premultiplies) plus the white showing through, 255 - a. Both terms
// fit a 16-bit half, so blue with red and green with alpha each take one 16-bit multiply.
using Lanes16 = quint32 __attribute__((vector_size(16)));
using Halves16 = quint16 __attribute__((vector_size(16)));
using Lanes32 = quint32 __attribute__((vector_size(32)));
using Halves32 = quint16 __attribute__((vector_size(32)));

template <typename Lanes, typename Halves>
[[gnu::always_inline]] inline void inkRowsOnWhiteIn(uchar *bits, qsizetype stride, int width, int from, int to)
{
    constexpr int kLanes = sizeof(Lanes) / sizeof(quint32);
    for (int y = from; y < to; ++y) {
        uchar *row = bits + y * stride;
        int x = 0;
        for (; x + kLanes <= width; x += kLanes) {
            Lanes p;
            std::memcpy(&p, row + x * 4, sizeof p);
            const Lanes a = p >> 24;
            const Halves alpha = Halves(a | a << 16);
            Halves rb = Halves(p & 0xff00ffu) * alpha;
            rb = (rb + (rb >> 8) + 0x80) >> 8;
            Halves ga = Halves(p >> 8 & 0xff00ffu) * alpha;
            ga = (ga + (ga >> 8) + 0x80) >> 8;
            const Lanes paper = 255u - a;
            p = (Lanes(rb) + (paper | paper << 16)) | (Lanes(ga) + paper) << 8 | 0xff000000u;
            std::memcpy(row + x * 4, &p, sizeof p);
        }
        for (; x < width; ++x) {
            quint32 p;
            std::memcpy(&p, row + x * 4, sizeof p);
            const quint32 a = p >> 24;
            quint32 rb = (p & 0xff00ffu) * a;
            rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
            quint32 g = (p >> 8 & 0xffu) * a;
            g = (g + (g >> 8) + 0x80u) >> 8 & 0xffu;
            const quint32 paper = 255u - a;
            p = (rb + (paper | paper << 16)) | (g + paper) << 8 | 0xff000000u;
            std::memcpy(row + x * 4, &p, sizeof p);
        }
    }
}

void inkRowsOnWhiteBase(uchar *bits, qsizetype stride, int width, int from, int to)
{
    inkRowsOnWhiteIn<Lanes16, Halves16>(bits, stride, width, from, to);
}

#if defined(__x86_64__)
// Twice the lanes where the processor has them: the pass runs on the path of the first page.
[[gnu::target("avx2")]] void inkRowsOnWhiteAvx2(uchar *bits, qsizetype stride, int width, int from, int to)
{
    inkRowsOnWhiteIn<Lanes32, Halves32>(bits, stride, width, from, to);
}
#endif

void inkRowsOnWhite(uchar *bits, qsizetype stride, int width, int from, int to)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        inkRowsOnWhiteAvx2(bits, stride, width, from, to);
        return;
    }
#endif
    inkRowsOnWhiteBase(bits, stride, width, from, to);
}

void inkOnWhite(QImage &ink)
{
    inkRowsOnWhite(ink.bits(), ink.bytesPerLine(), ink.width(), 0, ink.height());
    ink.reinterpretAsFormat(QImage::Format_RGB32);
}

// QtPdf draws the ink on transparent paper, not premultiplied. Put on white in the pass that
// premultiplies it, the page is opaque: painting it is a plain copy, with no white filled under
// it first and no blend.
QImage paintable(QImage ink, QSize size)
{
    if (ink.size() != size) {
        // A page the renderer could not draw shows as blank paper, and is not asked for again.
        QImage paper(size, QImage::Format_RGB32);
        paper.fill(Qt::white);
        return paper;
    }
    if (ink.format() != QImage::Format_ARGB32)
        ink.convertTo(QImage::Format_ARGB32);
    inkOnWhite(ink);
    return ink;
}

// Draws the image over target (logical). An image of exactly the target's device pixels, at a
// whole pixel ratio, is copied pixel for pixel with the painter's scaling undone: the painter's
// own path for a scaled image steps through each pixel, up to twice as slow with the page in cache.
void drawPage(QPainter &painter, const QRectF &target, const QImage &image, qreal ratio)
{
    const QRectF device(target.topLeft() * ratio, target.size() * ratio);
    const QPoint at = device.topLeft().toPoint();
    if (ratio == std::round(ratio) && device == QRectF(at, image.size())) {
        painter.save();
        painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        painter.drawImage(at, image);
        painter.restore();
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, image.size() != device.size().toSize());
    painter.drawImage(target, image);
}

QSize toPixels(QSize logical, qreal ratio)
{
    return QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
}

// One thread renders for every reader: the renderer serialises its calls anyway, and page-sized
// buffers made and freed on one thread are reused instead of piling up in one heap per thread.
QThreadPool *renderPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

struct Loaded
{
    std::shared_ptr<QPdfDocument> document;
    int count = 0;
    QSizeF first;
    QImage firstPage;
};

// Runs on a worker: the document is made there and handed over with no thread of its own, so
// whichever task holds it last may free it.
Loaded loadDocument(const QString &path, int width, qreal ratio)
{
    Loaded out;
    auto document = std::make_shared<QPdfDocument>();
    if (document->load(path) != QPdfDocument::Error::None || document->pageCount() <= 0)
        return out;
    const QSizeF first = document->pagePointSize(0);
    if (first.width() <= 0 || first.height() <= 0)
        return out;
    // Exactly the size the view will want of it, so it is not rendered twice.
    const QSize size = toPixels(DocPagePlan::fitted(first, std::max(1, width)), ratio);
    out.firstPage = paintable(document->render(0, size), size);
    out.count = document->pageCount();
    out.first = first;
    document->moveToThread(nullptr);
    out.document = std::move(document);
    return out;
}
}  // namespace

DocPdfView::DocPdfView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("docReaderPages"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::ScrollIndicator::attach(this);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Two fingers pinch; one finger (a touch the view does not take) comes as a mouse drag.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport()->grabGesture(Qt::PinchGesture);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    m_plan.setGap(int(std::lround(kit::ScreenUtil::h(8))));
}

DocPdfView::~DocPdfView() = default;

void DocPdfView::open(const QString &path, int width)
{
    if (m_plan.viewWidth() <= 0)
        m_plan.setViewWidth(width);
    auto *watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcher<Loaded>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Loaded loaded = watcher->result();
        if (!loaded.document) {
            emit failed();
            return;
        }
        m_document = std::move(loaded.document);
        m_plan.setPageCount(loaded.count, loaded.first);
        m_sizesKnown = 1;
        m_opened = true;
        updateScrollBars();
        // Kept even if the view's width changed meanwhile: scaled, it shows until its
        // replacement arrives.
        m_pages.insert(0, loaded.firstPage);
        viewport()->update();
        emit opened();
        emit pageRendered(0);
        schedule();
    });
    watcher->setFuture(QtConcurrent::run(renderPool(), loadDocument, path, width, devicePixelRatioF()));
}

QList<int> DocPdfView::heldPages() const
{
    QList<int> out = m_pages.keys();
    std::sort(out.begin(), out.end());
    return out;
}

QRect DocPdfView::viewRect() const
{
    return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

QSize DocPdfView::pixelSize(QSize logical) const
{
    return toPixels(logical, devicePixelRatioF());
}

bool DocPdfView::isIdle() const
{
    return m_opened && !m_busy && !nextJob();
}

std::optional<DocPdfView::Job> DocPdfView::nextJob() const
{
    if (!m_document)
        return std::nullopt;
    if (m_sizesKnown < m_plan.pageCount()) {
        Job task;
        task.kind = Job::Kind::sizes;
        task.page = m_sizesKnown;
        task.count = std::min(kSizesPerTask, m_plan.pageCount() - m_sizesKnown);
        return task;
    }
    const QRect view = viewRect();
    const auto pageTask = [this](int page) -> std::optional<Job> {
        const QSize wanted = pixelSize(m_plan.fittedSize(page));
        if (m_pages.value(page).size() == wanted)
            return std::nullopt;
        Job task;
        task.kind = Job::Kind::page;
        task.page = page;
        task.scaledSize = wanted;
        return task;
    };
    const QList<int> visible = m_plan.visiblePages(view);
    for (int page : visible) {
        if (std::optional<Job> task = pageTask(page))
            return task;
    }
    if (m_plan.zoomed()) {
        for (int page : visible) {
            const Tile held = m_tiles.value(page);
            if (m_plan.tileCovers(page, view, held.zoom, held.rect))
                continue;
            const QRect tileRect = m_plan.tileFor(page, view);
            if (tileRect.isEmpty())
                continue;
            const qreal ratio = devicePixelRatioF();
            Job task;
            task.kind = Job::Kind::tile;
            task.page = page;
            task.scaledSize = pixelSize(m_plan.pageRect(page).size());
            task.clip =
                QRectF(tileRect.x() * ratio, tileRect.y() * ratio, tileRect.width() * ratio, tileRect.height() * ratio)
                    .toAlignedRect()
                    .intersected(QRect(QPoint(), task.scaledSize));
            task.tileRect = tileRect;
            task.zoom = m_plan.zoom();
            return task;
        }
    }
    for (int page : m_plan.pagesToRender(view)) {
        if (std::optional<Job> task = pageTask(page))
            return task;
    }
    return std::nullopt;
}

void DocPdfView::schedule()
{
    dropFarPages();
    if (m_busy)
        return;
    const std::optional<Job> task = nextJob();
    if (task)
        start(*task);
}

void DocPdfView::start(const Job &task)
{
    m_busy = true;
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_busy = false;
        finish(watcher->result());
        schedule();
    });
    // The task holds the document: it stays alive until the task ends, whatever happens here.
    watcher->setFuture(QtConcurrent::run(renderPool(), [document = m_document, task] {
        Outcome out;
        out.job = task;
        switch (task.kind) {
            case Job::Kind::sizes:
                for (int i = 0; i < task.count; ++i) out.sizes << document->pagePointSize(task.page + i);
                break;
            case Job::Kind::page:
                out.image = paintable(document->render(task.page, task.scaledSize), task.scaledSize);
                break;
            case Job::Kind::tile: {
                QPdfDocumentRenderOptions options;
                options.setScaledSize(task.scaledSize);
                options.setScaledClipRect(task.clip);
                out.image = paintable(document->render(task.page, task.clip.size(), options), task.clip.size());
                break;
            }
        }
        return out;
    }));
}

void DocPdfView::finish(Outcome outcome)
{
    const Job &task = outcome.job;
    const QRect view = viewRect();
    switch (task.kind) {
        case Job::Kind::sizes: {
            // Keep the page at the top of the view where it is while the pages above change size.
            const int top = m_plan.pageAt(view.top());
            const int offset = view.top() - m_plan.pageRect(top).top();
            m_plan.setPageSizes(task.page, outcome.sizes);
            m_sizesKnown = task.page + task.count;
            updateScrollBars();
            verticalScrollBar()->setValue(m_plan.pageRect(top).top() + offset);
            viewport()->update();
            break;
        }
        case Job::Kind::page:
            // A size from before a resize or a new page size, or a page scrolled far away.
            if (task.scaledSize != pixelSize(m_plan.fittedSize(task.page)) || !m_plan.keeps(task.page, view))
                break;
            m_pages.insert(task.page, outcome.image);
            viewport()->update();
            emit pageRendered(task.page);
            break;
        case Job::Kind::tile:
            if (std::abs(task.zoom - m_plan.zoom()) > 1e-6 || !m_plan.visiblePages(view).contains(task.page))
                break;
            m_tiles.insert(task.page, Tile{outcome.image, task.tileRect, task.zoom});
            viewport()->update();
            emit tileRendered(task.page);
            break;
    }
}

void DocPdfView::dropFarPages()
{
    const QRect view = viewRect();
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (m_plan.keeps(it.key(), view))
            ++it;
        else
            it = m_pages.erase(it);
    }
    // Tiles are as large as the screen: only the visible pages keep theirs.
    const QList<int> visible = m_plan.visiblePages(view);
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (m_plan.zoomed() && visible.contains(it.key()))
            ++it;
        else
            it = m_tiles.erase(it);
    }
}

void DocPdfView::updateScrollBars()
{
    const QSize content = m_plan.contentSize();
    const QSize port = viewport()->size();
    verticalScrollBar()->setPageStep(port.height());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - port.height()));
    horizontalScrollBar()->setPageStep(port.width());
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - port.width()));
}

void DocPdfView::setZoom(double zoom, QPointF anchor)
{
    const double before = m_plan.zoom();
    m_plan.setZoom(zoom);
    const double after = m_plan.zoom();
    if (std::abs(after - before) < 1e-6)
        return;
    // The whole column scales with the zoom, so the content point under the anchor scales too.
    const QPointF point = (anchor + QPointF(viewRect().topLeft())) * (after / before) - anchor;
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(point.x())));
    verticalScrollBar()->setValue(int(std::lround(point.y())));
    viewport()->update();
    schedule();
}

void DocPdfView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect view = viewRect();
    const qreal ratio = devicePixelRatioF();
    // The grey shows only between and beside the pages: no pixel is painted twice.
    QRegion background = event->region();
    for (int page : m_plan.visiblePages(event->rect().translated(view.topLeft()))) {
        const QRect target = m_plan.pageRect(page).translated(-view.topLeft());
        background -= target;
        const QImage image = m_pages.value(page);
        if (image.isNull() || image.hasAlphaChannel())
            painter.fillRect(target, Qt::white);
        if (!image.isNull())
            drawPage(painter, QRectF(target), image, ratio);
        const Tile tile = m_tiles.value(page);
        if (!tile.image.isNull()) {
            const double scale = m_plan.zoom() / tile.zoom;
            const QRectF at(target.left() + tile.rect.x() * scale, target.top() + tile.rect.y() * scale,
                            tile.rect.width() * scale, tile.rect.height() * scale);
            // The blurred fitted rendering must not show through the tile's blank paper.
            if (tile.image.hasAlphaChannel())
                painter.fillRect(at, Qt::white);
            drawPage(painter, at, tile.image, ratio);
        }
    }
    for (const QRect &r : background) painter.fillRect(r, kBackground);
}

void DocPdfView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int width = viewport()->width();
    if (width <= 0 || width == m_plan.viewWidth()) {
        updateScrollBars();
        return;
    }
    // The page at the top stays at the top; everything else follows the new width.
    const QRect view = viewRect();
    const int top = m_plan.pageAt(view.top());
    const double into = top >= 0 ? double(view.top() - m_plan.pageRect(top).top()) / m_plan.pageRect(top).height() : 0;
    m_plan.setViewWidth(width);
    m_tiles.clear();
    updateScrollBars();
    if (top >= 0) {
        const QRect rect = m_plan.pageRect(top);
        verticalScrollBar()->setValue(rect.top() + int(std::lround(into * rect.height())));
    }
    viewport()->update();
    schedule();
}

void DocPdfView::scrollContentsBy(int dx, int dy)
{
    // What stays on screen moves; only the uncovered strip is painted.
    viewport()->scroll(dx, dy);
    schedule();
}

void DocPdfView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const double notches = event->angleDelta().y() / 120.0;
        setZoom(zoom() * std::pow(kWheelZoomStep, notches), event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void DocPdfView::mousePressEvent(QMouseEvent *event)
{
    m_dragFrom = event->position().toPoint();
    m_dragScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    event->accept();
}

void DocPdfView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The content follows the finger.
    const QPoint moved = event->position().toPoint() - m_dragFrom;
    horizontalScrollBar()->setValue(m_dragScroll.x() - moved.x());
    verticalScrollBar()->setValue(m_dragScroll.y() - moved.y());
    event->accept();
}

bool DocPdfView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                setZoom(zoom() * pinch->scaleFactor(), viewport()->mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *native = static_cast<QNativeGestureEvent *>(event);
        if (native->gestureType() == Qt::ZoomNativeGesture) {
            setZoom(zoom() * (1 + native->value()), native->position());
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}
