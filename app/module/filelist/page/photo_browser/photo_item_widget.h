#pragma once

#include "module/filelist/page/photo_browser/model/photo_view_model.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class PhotoLoadingSpinner;
class QToolButton;
class ZoomableImageView;

/**
 * One page of the gallery: draws what its PhotoViewModel has reached. The thumbnail with the
 * spinner over it first, the full picture in the thumbnail's place once it is decoded, the error
 * image (a tap reloads) after a failure, nothing before anything is known. The full picture comes
 * from the cached copy or the download address, decoded at the screen's size off the UI thread,
 * and the page tells the model when it is shown or failed. Asks the model to load when it is
 * built. Object names: "photoItem", "photoErrorView".
 */
class PhotoItemWidget : public QWidget
{
    Q_OBJECT
public:
    // What the page draws now.
    enum class Layer { empty, thumbnail, full, error };

    explicit PhotoItemWidget(PhotoViewModel *model, QWidget *parent = nullptr);

    PhotoViewModel *model() const { return m_model; }
    ZoomableImageView *view() const { return m_view; }
    Layer layer() const { return m_layer; }
    bool isLoading() const;

    // The device-pixel size pictures are decoded at: the screen's.
    static QSize decodeBound(const QWidget *widget);

signals:
    void swiped(int direction);
    void tapped();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void showThumbnail();
    void startFullImage();
    void layoutChildren();

    QPointer<PhotoViewModel> m_model;
    ZoomableImageView *m_view;
    PhotoLoadingSpinner *m_spinner;
    QToolButton *m_error;
    Layer m_layer = Layer::empty;
    bool m_thumbnailAsked = false;
    bool m_fullAsked = false;
};
