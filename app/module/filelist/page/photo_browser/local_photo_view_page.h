#pragma once

#include <QVariant>
#include <QWidget>

class AutoScalePhotoView;
class PhotoShade;
class CommonAutoEllipsizeText;
class QToolButton;

/**
 * A picture already on the phone (a finished download) full screen on black, zoomable, under a
 * transparent app bar with a back arrow, the name as given and a share button for the path as
 * given. Shades at the top and bottom keep the bar readable. The route argument is the map
 * {"filename", "filePath"}. Object names: "localPhotoViewPage", "localPhotoBack",
 * "localPhotoTitle", "localPhotoShare".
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
    QWidget *m_appBar;
    QString m_name;
    CommonAutoEllipsizeText *m_title = nullptr;
};
