/*
 * Computes the guide's geometry from the places of up to two target tiles. One of three cases
 * (same row, different rows, a single tile) fills the highlight's edges, the arrow's width and the
 * tile copies; the shared tail then derives the highlight, arrow and text box from them. Nothing
 * is stored, so a changed layout needs a new call.
 */
#include "home_data/controller/feature_guide_layout.h"

#include <cstdlib>

namespace {
QRect rectOf(const RenderBoxLayoutAttrs &a)
{
    return QRect(a.offset, a.size);
}
}  // namespace

std::optional<FeatureGuideLayout> FeatureGuideLayout::compute(const std::optional<RenderBoxLayoutAttrs> &first,
                                                              const std::optional<RenderBoxLayoutAttrs> &second,
                                                              int screenWidth, Units u)
{
    if (!first && !second)
        return std::nullopt;
    FeatureGuideLayout layout;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int arrowWidth = 0;
    if (first && second) {
        const bool sameRow = first->offset.y() == second->offset.y();
        if (sameRow) {
            // The left tile first; on a tie the second target counts as left.
            const bool secondLeft = second->offset.x() <= first->offset.x();
            const RenderBoxLayoutAttrs &l = secondLeft ? *second : *first;
            const RenderBoxLayoutAttrs &r = secondLeft ? *first : *second;
            layout.kind = Kind::row;
            // With default units and 80x60 tiles at (10,100) and (100,100), the highlight starts
            // at (15,102) and is 90 + 80 - 10 = 160 wide and 56 high, so it stays 5 inside the
            // outer edges at the sides and 2 at top and bottom. The arrow spans the left tile
            // only: 70.
            left = std::min(l.offset.x(), r.offset.x()) + u.w5;
            top = l.offset.y() + u.h2;
            width = std::abs(l.offset.x() - r.offset.x()) + l.size.width() - 2 * u.w5;
            height = l.size.height() - 2 * u.h2;
            arrowWidth = l.size.width() - 2 * u.w5;
            // The flag says which target a copy shows, not which side it is on, so it follows the
            // swap above.
            layout.copies << Copy{!secondLeft, rectOf(l)} << Copy{secondLeft, rectOf(r)};
        } else {
            // The lower tile is "tile 1", the upper "tile 2"; both copies take the upper's size.
            const bool firstLower = first->offset.y() > second->offset.y();
            const RenderBoxLayoutAttrs &lower = firstLower ? *first : *second;
            const RenderBoxLayoutAttrs &upper = firstLower ? *second : *first;
            layout.kind = Kind::column;
            top = upper.offset.y() + u.h2;
            // For an upper tile at y 100 and a lower one at y 200, 60 high, this is 200 + 60 - 100
            // - 4 = 156, which ends 2 above the lower tile's bottom edge.
            height = lower.offset.y() + lower.size.height() - upper.offset.y() - 2 * u.h2;
            if (lower.offset.x() == upper.offset.x()) {
                left = upper.offset.x() + u.w5;
                width = upper.size.width() - 2 * u.w5;
                arrowWidth = width;
            } else {
                left = std::min(lower.offset.x(), upper.offset.x()) + u.w5;
                // Tiles that are also shifted sideways get a highlight wide enough for both
                // columns, while the arrow keeps one tile's width.
                width = std::abs(lower.offset.x() - upper.offset.x()) + upper.size.width() - 2 * u.w5;
                arrowWidth = upper.size.width() - 2 * u.w5;
            }
            layout.copies << Copy{!firstLower, QRect(upper.offset, upper.size)}
                          << Copy{firstLower, QRect(lower.offset, upper.size)};
        }
    } else {
        const RenderBoxLayoutAttrs &only = second ? *second : *first;
        layout.kind = Kind::single;
        left = only.offset.x() + u.w5;
        top = only.offset.y() + u.h2;
        width = only.size.width() - 2 * u.w5;
        height = only.size.height() - 2 * u.h2;
        arrowWidth = width;
        layout.copies << Copy{!second, rectOf(only)};
    }
    layout.highlight = QRect(left, top, width, height);
    layout.arrow = QRect(left, top + height, arrowWidth, u.h23);
    // The text box starts at the highlight's left edge unless it would run too far right. On a 360
    // wide screen a left of 15 stays, while 200 leaves only 149 for a width of 254 and moves to
    // 360 - 11 - 254 = 95.
    int textLeft = left;
    if (screenWidth - left - u.w11 < u.w254)
        textLeft = screenWidth - u.w11 - u.w254;
    // The box's height follows its text; the page sizes it, this gives its width and top.
    layout.textBox = QRect(textLeft, top + height + u.h23 - u.h2, u.w254, 0);
    return layout;
}
