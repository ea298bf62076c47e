#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QRectF>

class QPainter;

// A box shadow as the home cards draw it: colour, offset, blur radius and spread.
struct BoxShadow
{
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spread = 0;

    // The room the shadow takes around a box.
    QMargins margins() const;
    // Paints the shadow of a rounded box (the box itself is not painted).
    void paint(QPainter &p, const QRectF &box, double radius) const;
};

// The shadow of every white card of the home page: grey at 20 %, 10 (h) down, blur 20 (r).
const BoxShadow &commonShadow();
