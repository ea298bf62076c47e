#pragma once

#include "home_data/controller/render_box_layout_attrs.h"

#include <QList>
#include <QRect>

#include <optional>

/**
 * Where the new-feature guide draws: one white highlight over the "我的照片" tile (first target)
 * and the "照片着色" tile (second target), copies of the tiles at their places, the arrow under
 * the highlight and the text box under the arrow, kept 11 (w) inside the screen's right edge.
 * Tiles in one row share a highlight across both (the left one first); otherwise the highlight
 * spans from the upper tile down to the lower one. Design units come scaled in.
 */
struct FeatureGuideLayout
{
    enum class Kind { single, row, column };

    struct Units
    {
        int w5 = 5;
        int h2 = 2;
        int w11 = 11;
        int w254 = 254;
        int h23 = 23;
    };

    // Which target a copy shows and where.
    struct Copy
    {
        bool first = true;
        QRect rect;
    };

    Kind kind = Kind::single;
    QRect highlight;
    QRect arrow;
    QRect textBox;
    QList<Copy> copies;  // paint order

    // None when neither target is there.
    static std::optional<FeatureGuideLayout> compute(const std::optional<RenderBoxLayoutAttrs> &first,
                                                     const std::optional<RenderBoxLayoutAttrs> &second, int screenWidth,
                                                     Units units);
};
