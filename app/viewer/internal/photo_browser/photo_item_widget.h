#pragma once

#include <http/request_scope.h>

#include <photo/network_image_loader.h>
#include <photo/photo_image_decoder.h>
#include <photo/photo_view_model.h>

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

class PhotoFramePlayer;
class PhotoLoadingSpinner;
class QToolButton;
class ZoomableImageView;

/**
 * One page of the gallery: draws what its PhotoViewModel has reached. The thumbnail with the
 * spinner over it first, the full picture in the thumbnail's place once it is decoded, the error
 * image (a tap reloads) after a failure, nothing before anything is known. The full picture comes
 * from the cached copy or the download address, decoded at the screen's size off the UI thread,
 * and the page tells the model when it is shown or failed. Asks the model to load when it is
 * built, so a page built ahead of a swipe has its picture ready: what is on the phone already is
 * decoded ahead, a download ahead happens only on Wi-Fi (on mobile data the family's plan pays
 * for pictures the user may never swipe to), and a page kept aside starts its download when it is
 * shown; a page's thumbnail is decoded only once it is shown without its full picture. An
 * animated picture (a GIF) plays only while its page is the one shown, from its first frame each
 * time it arrives; a zoomed picture is decoded again where it is in view from its cached file. A
 * GIF page that goes frees its frames and its decoded picture. Object names:
 * "photoItem", "photoErrorView".
 */
class PhotoItemWidget : public QWidget
{
    Q_OBJECT
    // Until the full picture (or the error) shows; the demo host waits for it before a screenshot.
    Q_PROPERTY(bool pictureLoading READ pictureLoading)
public:
    // What the page draws now.
    enum class Layer { empty, thumbnail, full, error };

    explicit PhotoItemWidget(PhotoViewModel *model, QWidget *parent = nullptr);
    ~PhotoItemWidget() override;

    PhotoViewModel *model() const { return m_model; }
    ZoomableImageView *view() const { return m_view; }
    Layer layer() const { return m_layer; }
    bool isLoading() const;
    bool pictureLoading() const { return m_layer == Layer::empty || m_layer == Layer::thumbnail || isLoading(); }
    PhotoFramePlayer *player() const { return m_player; }
    // Whether this is the page on screen: only it animates and downloads unasked.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The decoded full picture; bytes or path: where it came from, for its frames or its detail.
    void showFull(const PhotoImageResult &result, QByteArray bytes, QString path,
                  std::optional<NetworkImageLoader> loader);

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
    QToolButton *errorButton();
    void hideError();
    // The file sharper parts and frames are read from once the picture is saved.
    std::optional<QString> savedFile() const;
    void evictFullImage();
    // Plays the animation from its first frame, from the bytes or the file it was shown from.
    void playAnimation();

    QPointer<PhotoViewModel> m_model;
    ZoomableImageView *m_view;
    PhotoLoadingSpinner *m_spinner;
    QToolButton *m_error = nullptr;
    PhotoFramePlayer *m_player;
    // The loader the full picture came through when it was downloaded: what a GIF page evicts.
    std::optional<NetworkImageLoader> m_loader;
    QSize m_natural;
    bool m_gif = false;
    bool m_animated = false;
    bool m_active = false;
    // Where the animation's frames are read from: the downloaded bytes, or the file.
    QByteArray m_animationBytes;
    QString m_animationFile;
    // The still a hidden animated page shows.
    QImage m_firstFrame;
    Layer m_layer = Layer::empty;
    bool m_thumbnailAsked = false;
    bool m_fullAsked = false;
    RequestScope m_work;
};
