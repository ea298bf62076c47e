#pragma once

#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QToolButton>

/**
 * A tool button on the bars over a picture. The picture under it changes at every swipe, and each
 * time the button is laid over it again: its face (icon and label on a clear ground) is drawn once
 * for each look it takes and kept, rather than laid out and drawn anew at every repaint.
 */
class PhotoBarButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the face depends on.
    struct Look
    {
        QStyle::State state;
        QSize size;
        QString text;
        qint64 icon = 0;
        QSize iconSize;
        QFont font;
        qint64 palette = 0;
        Qt::ToolButtonStyle style = Qt::ToolButtonIconOnly;
        qreal ratio = 1;
        bool operator==(const Look &) const = default;
    };
    Look m_look;
    QPixmap m_face;
};
