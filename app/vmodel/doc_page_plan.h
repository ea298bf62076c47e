#pragma once

#include <QList>
#include <QRect>
#include <QSizeF>

/**
 * Where the pages of a document lie in the reader and which of them it keeps rendered, so that
 * memory and work follow the screen rather than the document.
 *
 * Pages fill the view's width, one under the other with a gap; the zoom scales the whole column
 * (pages and gaps alike), so a point of the content stays where it is relative to the column.
 * Coordinates are the content's logical pixels at the current zoom. A page whose size is not
 * known yet takes the size of the first page.
 *
 * Rendering: the pages in view are wanted first (top to bottom), then those within
 * kRenderMargin view heights above or below (nearest first, below before above). A rendered page
 * further than kDropMargin view heights from the view is dropped. While zoomed past the view's
 * width, each visible page also wants a sharp tile of its visible part and some margin around it.
 */
class DocPagePlan
{
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 4.0;
    // View heights rendered ahead of the view, on each side.
    static constexpr double kRenderMargin = 1.0;
    // View heights beyond which a rendered page is dropped (more than the render margin, so a
    // page near the edge is not dropped and rendered again as the view moves a little).
    static constexpr double kDropMargin = 2.0;
    // Part of the view's size added around a zoomed tile on each side.
    static constexpr double kTileMargin = 0.25;

    void setPageCount(int count, QSizeF firstPage);
    // Sizes in points of the pages from `from` on; they replace the assumed ones.
    void setPageSizes(int from, const QList<QSizeF> &points);
    void setViewWidth(int width);
    void setGap(int gap);
    // Clamped to [kMinZoom, kMaxZoom].
    void setZoom(double zoom);

    int pageCount() const { return int(m_points.size()); }
    double zoom() const { return m_zoom; }
    bool zoomed() const { return m_zoom > kMinZoom + 1e-6; }
    int viewWidth() const { return m_viewWidth; }
    QSize contentSize() const;
    QRect pageRect(int page) const;
    // The page's size at zoom 1: what its fitted rendering covers.
    QSize fittedSize(int page) const;
    // A page of that size in points fitted to a width.
    static QSize fitted(QSizeF points, int width);
    // The page at a content height (the nearest one in a gap or past the ends); -1 without pages.
    int pageAt(int y) const;

    QList<int> visiblePages(QRect view) const;
    QList<int> pagesToRender(QRect view) const;
    bool keeps(int page, QRect view) const;
    // The part of a visible page to render sharp while zoomed, in the page's own coordinates at
    // the current zoom; empty when not zoomed or the page is out of view.
    QRect tileFor(int page, QRect view) const;
    // Whether a tile rendered at this zoom over `tile` (page coordinates) still covers the
    // page's visible part.
    bool tileCovers(int page, QRect view, double tileZoom, QRect tile) const;

private:
    void relayout();
    // The visible part of a page in its own coordinates.
    QRect visiblePart(int page, QRect view) const;

    QList<QSizeF> m_points;
    // Page tops at zoom 1, one more than the pages: the last is the column's height.
    QList<double> m_tops{0.0};
    int m_viewWidth = 0;
    int m_gap = 0;
    double m_zoom = kMinZoom;
};
