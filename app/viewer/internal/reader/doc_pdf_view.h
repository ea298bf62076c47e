#pragma once

#include <vmodel/doc_page_plan.h>

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPoint>

#include <memory>
#include <optional>

class QPdfDocument;

/**
 * The pages of one PDF as a phone shows them: a column of pages fitting the width, scrolled by
 * dragging or the wheel, zoomed by a pinch (or the wheel with Ctrl) between 1 and 4 times, with
 * a thin scroll indicator instead of a scroll bar.
 *
 * Only the pages near the view are rendered (DocPagePlan decides which), at the size they are
 * shown, one at a time on the readers' one worker thread; pages far from view are dropped. The
 * first page is rendered with the load itself, so it shows before any other work. While zoomed,
 * the visible part of each visible page is rendered again at the zoomed scale, so text stays
 * sharp; the fitted rendering, scaled, fills in until it arrives.
 *
 * QtPdf serialises every call into its renderer behind one process-wide lock, and a document
 * object is not meant for two threads at once: the document is used by one job at a time and
 * never on the UI thread. A job still running when the view goes keeps the document alive and
 * frees it when it ends.
 * Object name: "docReaderPages".
 */
class DocPdfView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // A sharp rendering of part of a page at a zoom; rect is in the page's own coordinates at
    // that zoom.
    struct Tile
    {
        QImage image;
        QRect rect;
        double zoom = 1;
    };

    explicit DocPdfView(QWidget *parent = nullptr);
    ~DocPdfView() override;

    // Loads the file and renders its first page fitted to width (logical pixels); the view's
    // own width takes over once it is laid out.
    void open(const QString &path, int width);

    const DocPagePlan &plan() const { return m_plan; }
    // Pages whose fitted rendering is held now, in ascending order.
    QList<int> heldPages() const;
    // The page's fitted rendering, its ink on white paper (opaque); null when it is not held.
    QImage pageImage(int page) const { return m_pages.value(page); }
    Tile tile(int page) const { return m_tiles.value(page); }
    // No render is running and none is wanted.
    bool isIdle() const;
    // Content coordinates of the view.
    QRect viewRect() const;
    double zoom() const { return m_plan.zoom(); }
    // Zooms keeping the content point under anchor (viewport coordinates) in place.
    void setZoom(double zoom, QPointF anchor);

signals:
    // The document is open and its first page shown.
    void opened();
    // The file could not be read as a PDF.
    void failed();
    // A page's fitted rendering arrived and is shown.
    void pageRendered(int page);
    // A sharp zoomed tile of a page arrived and is shown.
    void tileRendered(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // One unit of work for the worker: read the sizes of some pages, or render a page (whole,
    // at its fitted size) or a tile of it (at the zoomed size, clipped).
    struct Job
    {
        enum class Kind { sizes, page, tile };
        Kind kind = Kind::page;
        int page = 0;
        int count = 0;
        QSize scaledSize;
        QRect clip;
        QRect tileRect;
        double zoom = 1;
    };
    struct Outcome
    {
        Job job;
        QList<QSizeF> sizes;
        QImage image;
    };

    std::optional<Job> nextJob() const;
    void schedule();
    void start(const Job &task);
    void finish(Outcome outcome);
    void dropFarPages();
    void updateScrollBars();
    QSize pixelSize(QSize logical) const;

    DocPagePlan m_plan;
    std::shared_ptr<QPdfDocument> m_document;
    bool m_opened = false;
    // One render (or size read) at a time: the document is not shared between threads.
    bool m_busy = false;
    // Pages whose point size has been read; the rest take the first page's size.
    int m_sizesKnown = 0;
    // Fitted renderings by page, each at the page's fitted size times the device pixel ratio.
    QHash<int, QImage> m_pages;
    QHash<int, Tile> m_tiles;
    QPoint m_dragFrom;
    QPoint m_dragScroll;
};
