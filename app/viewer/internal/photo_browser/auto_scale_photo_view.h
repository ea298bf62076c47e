#pragma once

#include <http/request_scope.h>

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class PhotoFramePlayer;
class QToolButton;
class ZoomableImageView;

/**
 * One picture of the phone in a zoomable view whose first zoom depends on the picture's size,
 * the area and the screen's pixel ratio: larger than the area is fitted, smaller than a fifth of
 * it in both directions is enlarged to a fifth, anything else is drawn one image pixel per
 * physical pixel. Shows the loading indicator while the picture is measured and decoded (off the
 * UI thread, at the area's size), and the error image after a failure; a tap on it loads again.
 * Picture sizes are remembered per path and file length for the process. A new area size keeps
 * the shown picture until the new result is in. An animated picture (a GIF) plays while the view
 * lives and its frames go with the view; a zoomed still is decoded again where it is in view.
 * Object names: "autoScalePhotoView", "photoErrorView".
 */
class AutoScalePhotoView : public QWidget
{
    Q_OBJECT
public:
    enum class LoadState { loading, error, finish };

    AutoScalePhotoView(QSizeF area, QString filePath, QWidget *parent = nullptr);

    // The first zoom: a factor on the picture's pixel size in logical pixels.
    static double initialScale(QSize image, QSizeF area, double ratio);

    LoadState state() const { return m_state; }
    std::optional<double> shownScale() const;
    ZoomableImageView *view() const { return m_view; }
    PhotoFramePlayer *player() const { return m_player; }
    void setArea(QSizeF area);
    void reload();

signals:
    void stateChanged(AutoScalePhotoView::LoadState state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoading();
    void setState(LoadState state);
    void layoutChildren();

    QSizeF m_area;
    QString m_filePath;
    LoadState m_state = LoadState::loading;
    // Later loads supersede earlier ones: only the newest result is shown.
    int m_generation = 0;
    ZoomableImageView *m_view;
    QWidget *m_loading;
    QToolButton *m_error;
    PhotoFramePlayer *m_player;
    QSize m_natural;
    RequestScope m_work;
};
