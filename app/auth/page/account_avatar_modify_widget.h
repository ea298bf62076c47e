#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

/**
 * A picture fitted whole into the widget, zoomable between 0.8 and 3.0 (the wheel stands in for
 * the pinch), movable by dragging, and zoomed by a double tap: to 3.0 about the tap point from the
 * initial scale, back to 1.0 from any other, over 300 ms. Object name "avatarPicture".
 */
class AvatarZoomView : public QWidget
{
    Q_OBJECT
public:
    explicit AvatarZoomView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    double scale() const { return m_scale; }
    // Sets the scale about a point of the widget (the centre when none).
    void setScale(double scale, std::optional<QPointF> focus = std::nullopt);
    bool isAnimating() const;
    void handleDoubleTap(QPointF position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QRectF fitted() const;

    QImage m_image;
    double m_scale = 1.0;
    QPointF m_offset;  // of the scaled picture's centre from the widget's centre
    QPointF m_last;
    QVariantAnimation *m_zoom = nullptr;
    QMetaObject::Connection m_zoomListener;
};

/**
 * The avatar page: the account's avatar on a black page with zoom. Its change button is built
 * hidden; the photo choice behind it (album through the file picker, then the crop page) only
 * changes what this page shows. Object names "avatarPage", "avatarChange".
 */
class AccountAvatarModifyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AccountAvatarModifyWidget(std::optional<QString> url, QWidget *parent = nullptr);

    AvatarZoomView *picture() const { return m_picture; }

    // The sheet "拍照" / "从手机相册选择" / "取消".
    void popPhotoChoose();
    // Opens the crop page for a local picture and shows what it gives back.
    QCoro::Task<void> toCrop(QString path);
    // Picks one image with the file picker, then crops it.
    QCoro::Task<void> openPhotoSelector();
    // The pause before a failed picture load is tried again (100 ms unless a test sets it).
    static void setRetryDelayMs(int ms);

signals:
    // The picture shown changed (loaded or replaced after a crop).
    void pictureChanged();

private:
    void showNetworkPicture(const QString &url);
    // One try of a network picture load; a failed one is tried again after the retry delay while
    // tries are left.
    void fetchPicture(const QString &url, int load, int retriesLeft);
    void showLocalPicture(const QString &path);
    QCoro::Task<bool> askPermission();
    void openCamera();

    AvatarZoomView *m_picture = nullptr;
    int m_load = 0;  // the picture load whose answer is still wanted
    RequestScope m_work;
};

// Pushes the avatar page for the account's avatar address, fading in.
void openAvatarPage(const std::optional<QString> &url);
