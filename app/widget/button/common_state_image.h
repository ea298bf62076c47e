#pragma once

#include <QMap>
#include <QPixmap>
#include <QWidget>

#include <functional>

/**
 * An image button that shows its pressed image (state 1) while a finger is down and its normal
 * image (state 0) otherwise; a state without an image shows the normal one. Drawn to fit inside
 * its size, centred.
 */
class CommonStateImage : public QWidget
{
    Q_OBJECT
public:
    CommonStateImage(QMap<int, QPixmap> images, QSize size, std::function<void()> onTap = {},
                     QWidget *parent = nullptr);

    int state() const { return m_state; }
    // The image of a state: its own, else the normal one, else a null image.
    QPixmap imageFor(int state) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setState(int state);

    QMap<int, QPixmap> m_images;
    std::function<void()> m_onTap;
    int m_state = 0;
};
