#pragma once

#include <QVariant>
#include <QWidget>

class AutoScalePhotoView;
class PhotoShade;

/**
 * A picture already on the phone (a finished download) full screen on black, zoomable, under the
 * local-file bar in its dark style: back, the name as given, and a share that offers copying the
 * path as given or sharing the file. Shades at the top and bottom keep the bar readable. The
 * route argument is the map {"filename", "filePath"}. Object names: "localPhotoViewPage" and the
 * bar's own.
 */
class LocalPhotoViewPage : public QWidget
{
    Q_OBJECT
public:
    explicit LocalPhotoViewPage(const QVariant &arguments, QWidget *parent = nullptr);

    AutoScalePhotoView *photoView() const { return m_photo; }
    QString title() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_filePath;
    AutoScalePhotoView *m_photo;
    PhotoShade *m_topShade;
    PhotoShade *m_bottomShade;
    QWidget *m_appBar = nullptr;
    QString m_name;
};
