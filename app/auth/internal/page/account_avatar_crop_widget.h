#pragma once

#include <http/request_scope.h>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

/**
 * The square crop frame over a picture: the picture fitted whole into the free area, a square
 * frame the user moves by dragging inside it and resizes by dragging a corner, kept inside the
 * picture. The outside is masked darker while a pointer is down. Object name "cropEditor".
 */
class AvatarCropEditor : public QWidget
{
    Q_OBJECT
public:
    explicit AvatarCropEditor(const QString &path, QWidget *parent = nullptr);

    // The file's bytes as read; the picture decoded from them (empty when it did not decode).
    const QByteArray &rawBytes() const { return m_raw; }
    const QImage &image() const { return m_image; }
    // The frame in pixels of the picture; none while there is no picture or no room to lay it out.
    std::optional<QRect> cropRect() const;
    // Places the frame over this part of the picture (made square and kept inside it).
    void setCropRect(const QRect &imageRect);
    bool pointerDown() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Drag { none, move, topLeft, topRight, bottomLeft, bottomRight };
    void layoutPicture();
    void clampFrame();

    QByteArray m_raw;
    QImage m_image;
    QRectF m_shown;  // where the picture is drawn, in widget pixels
    QRectF m_frame;  // the crop frame, in widget pixels
    bool m_pressed = false;
    Drag m_drag = Drag::none;
    QPointF m_last;
};

/**
 * The avatar crop page: cuts a square out of a local picture, keeps it as a JPEG file in the
 * app's crops folder and closes with that file's path (or with the address it was uploaded to).
 * "取消" and the back button close it without a result. Object names "cropCancel", "cropDone".
 */
class AccountAvatarCropWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AccountAvatarCropWidget(QString path, QWidget *parent = nullptr);

    AvatarCropEditor *editor() const { return m_editor; }

    // The frame of the editor cut out of its raw bytes and encoded as JPEG; none when there is
    // no frame or the picture cannot be edited.
    static std::optional<QByteArray> cropImageDataWithNativeLibrary(const AvatarCropEditor &editor);
    // Writes the bytes to a new file in the crops folder below base; none when that fails.
    static std::optional<QString> saveToLocalFile(const QByteArray &bytes, const QString &baseDir);
    // The crops folder below the base folder.
    static QString cropsFolder(const QString &baseDir);

signals:
    // "完成" ended: with the result the page closed with, or none when it stayed open.
    void saveFinished(const QVariant &result);

private:
    QCoro::Task<void> saveCropImage();

    QString m_path;
    AvatarCropEditor *m_editor = nullptr;
    bool m_saving = false;
    RequestScope m_work;
};
