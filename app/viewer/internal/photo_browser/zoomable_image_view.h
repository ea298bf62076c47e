#pragma once

#include <http/request_scope.h>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QTimer;

/**
 * One picture in a zoomable area on black. The picture starts at its base size: fitted into the
 * area, or the natural size times a given initial scale. A double tap zooms to 2.5 times at the
 * tapped point, or back to the base when zoomed; the wheel (standing in for pinch) zooms around
 * the pointer between the base and 5 times. While zoomed a drag pans, and the picture never
 * leaves a gap at an edge it covers. At the base size a horizontal drag of a sixth of the width
 * is a swipe; a short press without movement is a tap, reported once the double-tap time has
 * passed without a second press. Zoomed past the pixels of the decoded picture, the part in view
 * is decoded again from the detail file at the zoomed scale, never past the picture's own
 * resolution, and drawn over the picture once it arrives. Object name: "zoomableImageView".
 */
class ZoomableImageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 5.0;
    static constexpr double kDoubleTapZoom = 2.5;

    explicit ZoomableImageView(QWidget *parent = nullptr);

    // naturalSize: the picture's own pixel size (the image may be decoded smaller); the image's
    // size when invalid. Keeps the zoom when keepZoom and the natural size is unchanged.
    void setImage(const QImage &image, QSize naturalSize = {}, bool keepZoom = false);
    void clear();
    const QImage &image() const { return m_image; }
    const QSize &naturalSize() const { return m_naturalSize; }
    // The file the picture was decoded from; empty: zooming only magnifies the picture.
    void setDetailFile(const QString &path);
    const QString &detailFile() const { return m_detailFile; }
    // The sharper part in view and where it lies in the picture's own pixels; null when none.
    const QImage &detailImage() const { return m_detail; }
    QRect detailRegion() const { return m_detailRegion; }
    // None fits the picture into the area; a value draws natural size x value logical pixels.
    void setInitialScale(std::optional<double> scale);
    std::optional<double> initialScale() const { return m_initialScale; }

    // 1 at the base size.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom, QPointF anchor);
    void resetZoom();
    QPointF offset() const { return m_offset; }
    // Where the picture is drawn, in widget coordinates.
    QRectF imageRect() const;
    // A tap waits to be reported.
    bool tapPending() const;

signals:
    // +1: the next picture, -1: the previous one.
    void swiped(int direction);
    void tapped();
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QSizeF baseSize() const;
    void clampOffset();
    // Asks for the visible part at the zoomed scale once the view has settled.
    void scheduleDetail();
    void requestDetail();
    void dropDetail();

    QImage m_image;
    QSize m_naturalSize;
    std::optional<double> m_initialScale;
    double m_zoom = 1.0;
    // Pan of the picture's centre from the area's centre.
    QPointF m_offset;
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_pressed = false;
    bool m_moved = false;
    // Holds a tap back until a double tap can be ruled out.
    QTimer *m_tapTimer;
    QString m_detailFile;
    QImage m_detail;
    QRect m_detailRegion;
    // Bumped whenever the picture or the view changes: a detail asked for before is dropped.
    int m_detailGeneration = 0;
    QTimer *m_detailTimer;
    RequestScope m_work;
};
