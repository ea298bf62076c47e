/*
 * Computes page positions and render order for a vertical column of pages, holding geometry but no
 * rendered images. Page count, sizes, width and gap feed relayout(), which stores page tops at
 * zoom 1; queries multiply by the zoom when asked. View rectangles passed in have to be in content
 * pixels at the current zoom.
 */
#include "vmodel/doc_page_plan.h"

#include <algorithm>
#include <cmath>

void DocPagePlan::setPageCount(int count, QSizeF firstPage)
{
    m_points = QList<QSizeF>(std::max(0, count), firstPage);
    relayout();
}

void DocPagePlan::setPageSizes(int from, const QList<QSizeF> &points)
{
    for (int i = 0; i < points.size() && from + i < m_points.size(); ++i) {
        // A page without a usable size keeps the one it had, and entries outside the document are
        // ignored.
        if (from + i >= 0 && points.at(i).width() > 0 && points.at(i).height() > 0)
            m_points[from + i] = points.at(i);
    }
    relayout();
}

void DocPagePlan::setViewWidth(int width)
{
    m_viewWidth = std::max(0, width);
    relayout();
}

void DocPagePlan::setGap(int gap)
{
    m_gap = std::max(0, gap);
    relayout();
}

void DocPagePlan::setZoom(double zoom)
{
    // No relayout is needed, because m_tops is kept unzoomed.
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void DocPagePlan::relayout()
{
    m_tops.resize(m_points.size() + 1);
    double y = 0;
    for (int i = 0; i < m_points.size(); ++i) {
        m_tops[i] = y;
        const QSizeF p = m_points.at(i);
        // At width 400 with gap 10, pages of 200x300 and 200x100 points get tops 0 and 610 and a
        // column height of 810; no gap follows the last page.
        y += (p.width() > 0 ? m_viewWidth * p.height() / p.width() : 0) + (i + 1 < m_points.size() ? m_gap : 0);
    }
    m_tops[m_points.size()] = y;
}

QSize DocPagePlan::contentSize() const
{
    return QSize(int(std::lround(m_viewWidth * m_zoom)), int(std::lround(m_tops.last() * m_zoom)));
}

QSize DocPagePlan::fitted(QSizeF points, int width)
{
    if (points.width() <= 0)
        return {};
    // At least one pixel high, so a very flat page still has a rectangle that can intersect the
    // view.
    return QSize(width, std::max(1, int(std::lround(width * points.height() / points.width()))));
}

QSize DocPagePlan::fittedSize(int page) const
{
    if (page < 0 || page >= m_points.size())
        return {};
    return fitted(m_points.at(page), m_viewWidth);
}

QRect DocPagePlan::pageRect(int page) const
{
    if (page < 0 || page >= m_points.size())
        return {};
    const QSize fitted = fittedSize(page);
    // Rounded from the exact top, so rounding errors don't add up down the column.
    const int top = int(std::lround(m_tops.at(page) * m_zoom));
    return QRect(0, top, int(std::lround(fitted.width() * m_zoom)), int(std::lround(fitted.height() * m_zoom)));
}

int DocPagePlan::pageAt(int y) const
{
    if (m_points.isEmpty())
        return -1;
    const double base = y / m_zoom;
    // The last page whose top is at or above y.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, base);
    // With tops 0 and 610, height 605 in the gap gives page 0, 700 gives page 1, and a negative
    // height is clamped to page 0.
    return std::clamp(int(it - m_tops.cbegin()) - 1, 0, int(m_points.size()) - 1);
}

QList<int> DocPagePlan::visiblePages(QRect view) const
{
    QList<int> out;
    if (m_points.isEmpty() || view.isEmpty())
        return out;
    for (int p = pageAt(view.top()); p < m_points.size(); ++p) {
        const QRect r = pageRect(p);
        if (r.top() > view.bottom())
            break;
        // The first candidate may end above the view when the view starts in a gap, so it is
        // tested rather than assumed visible.
        if (r.intersects(view))
            out << p;
    }
    return out;
}

QList<int> DocPagePlan::pagesToRender(QRect view) const
{
    QList<int> out = visiblePages(view);
    if (m_points.isEmpty() || view.isEmpty())
        return out;
    const int margin = int(view.height() * kRenderMargin);
    const QRect wide = view.adjusted(0, -margin, 0, margin);
    // With no page in view, as inside a gap, the search starts from the page found at the view's
    // bottom.
    int below = out.isEmpty() ? pageAt(view.bottom()) : out.last() + 1;
    int above = out.isEmpty() ? below - 1 : out.first() - 1;
    // Below first: the reader moves down a document far more often than up.
    for (;;) {
        // Each round takes at most one page per side: with page 3 visible the order is 3, 4, 2, 5,
        // 1 while they stay within the margin.
        const bool downOk = below < m_points.size() && pageRect(below).intersects(wide);
        const bool upOk = above >= 0 && pageRect(above).intersects(wide);
        if (!downOk && !upOk)
            break;
        if (downOk)
            out << below++;
        if (upOk)
            out << above--;
    }
    return out;
}

bool DocPagePlan::keeps(int page, QRect view) const
{
    const int margin = int(view.height() * kDropMargin);
    // An unknown page has an empty rectangle and so is not kept.
    return pageRect(page).intersects(view.adjusted(0, -margin, 0, margin));
}

QRect DocPagePlan::visiblePart(int page, QRect view) const
{
    const QRect r = pageRect(page);
    return (r & view).translated(-r.topLeft());
}

QRect DocPagePlan::tileFor(int page, QRect view) const
{
    if (!zoomed())
        return {};
    const QRect r = pageRect(page);
    if (!r.intersects(view))
        return {};
    const int dx = int(view.width() * kTileMargin);
    const int dy = int(view.height() * kTileMargin);
    // A 400x800 view adds 100 pixels left and right and 200 above and below, cut to the page's
    // edges.
    return (r & view.adjusted(-dx, -dy, dx, dy)).translated(-r.topLeft());
}

bool DocPagePlan::tileCovers(int page, QRect view, double tileZoom, QRect tile) const
{
    // Tile coordinates are pixels at the zoom it was rendered for, so they can't be compared at
    // another zoom.
    if (std::abs(tileZoom - m_zoom) > 1e-6 || tile.isEmpty())
        return false;
    const QRect visible = visiblePart(page, view);
    // A page with nothing in view needs no new tile, provided the zoom matches and the tile isn't
    // empty.
    return visible.isEmpty() || tile.contains(visible);
}
