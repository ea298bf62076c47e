#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * Where the marked widget of a RelativeOffsetWidget ended up: its size and its top-left point in
 * the container. rectChanged() fires only when both are known and the rectangle really changed.
 */
class DeferredVModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void emmitSize(QSize size);
    void emmitOffset(QPoint offset);
    std::optional<QRect> rect() const { return m_rect; }

    static std::optional<QRect> computeRelativeRect(std::optional<QSize> size, std::optional<QPoint> offset);

signals:
    void rectChanged(QRect rect);

private:
    void notifyRectChangedIfNeed();

    std::optional<QPoint> m_offset;
    std::optional<QSize> m_size;
    std::optional<QRect> m_rect;
};

// Marks child as the widget a RelativeOffsetWidget above it tracks (when enabled); returns child.
QWidget *buildDeferredWrapWidget(QWidget *child, bool enabled = true);

/**
 * Holds child and places mask at an anchor on the first marked widget inside child (depth-first,
 * children in order): the middle of its right edge. Positions are read after layout and reported
 * 50 ms later, the last of a burst winning, so layout never triggers a rebuild. Until size and
 * offset are both known the mask stays hidden. maskBuilder places the mask for an anchor (by
 * default: its left edge at the anchor, centred vertically on it).
 */
class RelativeOffsetWidget : public QWidget
{
    Q_OBJECT
public:
    using MaskBuilder = std::function<void(RelativeOffsetWidget *self, QWidget *mask, QPoint anchor)>;

    RelativeOffsetWidget(QWidget *child, QWidget *mask, MaskBuilder maskBuilder = {}, QWidget *parent = nullptr);

    DeferredVModel *model() const { return m_model; }
    QWidget *mask() const { return m_mask; }
    QWidget *tracked() const { return m_tracked; }
    // Test seam: the report delay (50 ms).
    void setReportDelayMs(int ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterLayout();
    void buildMask();
    void watch(QObject *object);

    QWidget *m_child;
    QWidget *m_mask;
    MaskBuilder m_maskBuilder;
    DeferredVModel *m_model;
    QWidget *m_tracked = nullptr;
    QTimer m_sizeReport;
    QTimer m_offsetReport;
    QSize m_pendingSize;
    QPoint m_pendingOffset;
    // The size last seen on the tracked widget; a report is scheduled only when it changes.
    std::optional<QSize> m_lastSize;
};

/**
 * Reports the screen position of its child 300 ms after each layout, when it differs from the
 * last one reported. Checks are not cancelled by later layouts; a check after the child is gone
 * reports nothing.
 */
class DeferredLayoutWidget : public QWidget
{
    Q_OBJECT
public:
    DeferredLayoutWidget(std::function<QWidget *()> builder, std::function<void(QPoint)> onOffsetChanged,
                         QWidget *parent = nullptr);
    void setCheckDelayMs(int ms) { m_delayMs = ms; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();

    QWidget *m_child;
    std::function<void(QPoint)> m_onOffsetChanged;
    std::optional<QPoint> m_lastOffset;
    int m_delayMs = 300;
};
