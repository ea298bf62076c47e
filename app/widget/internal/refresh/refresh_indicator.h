#pragma once

#include <QPainter>
#include <QRectF>

// Where a pull indicator is in its cycle; the running mode is "refreshing" for the header and
// "loading" for the footer.
enum class IndicatorMode { idle, dragging, armed, processing, processed, done };

// What the pull list tells its header or footer on every frame.
struct IndicatorState
{
    IndicatorMode mode = IndicatorMode::idle;
    double pulledExtent = 0;
    double triggerDistance = 0;
    double indicatorExtent = 0;
    bool success = true;
    bool noMore = false;
};

// The icons the indicators draw, by their Material code points (0 is no icon).
namespace RefreshIcon {
constexpr int arrowDownward = 0xE097;
constexpr int arrowUpward = 0xE0A0;
constexpr int done = 0xE1F6;
constexpr int hourglassEmpty = 0xE325;
constexpr int errorOutline = 0xE238;

// Draws one of the icons above, flat, in the given colour inside the box.
void paint(QPainter &painter, const QRectF &box, int icon, const QColor &color);
}  // namespace RefreshIcon
