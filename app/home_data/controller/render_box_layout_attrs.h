#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

// One layout sample of a tile the guide points at: its origin on the screen and its size.
struct RenderBoxLayoutAttrs
{
    QPoint offset;
    QSize size;

    bool isLayoutCompleted() const { return !size.isEmpty(); }
    bool operator==(const RenderBoxLayoutAttrs &other) const = default;
    QString toString() const
    {
        return QStringLiteral("offset: (%1, %2), size: (%3, %4)")
            .arg(offset.x())
            .arg(offset.y())
            .arg(size.width())
            .arg(size.height());
    }

    // Whether a target held still between two samples: no box then and now counts as still; no box
    // now, or one of no size, does not; otherwise the two samples must be equal.
    static bool matches(const std::optional<RenderBoxLayoutAttrs> &last,
                        const std::optional<RenderBoxLayoutAttrs> &current)
    {
        if (!last && !current)
            return true;
        if (!current || !current->isLayoutCompleted())
            return false;
        return last == current;
    }
};
