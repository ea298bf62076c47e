#pragma once

#include <QColor>
#include <QWidget>

// A vertical black gradient behind bars over a picture; it lets touches through.
class PhotoShade : public QWidget
{
    Q_OBJECT
public:
    // top and bottom: the black's opacity at each edge.
    PhotoShade(double top, double bottom, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_top;
    double m_bottom;
};
