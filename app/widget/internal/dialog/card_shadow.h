#pragma once

#include <QMargins>
#include <QRectF>

class QPainter;

// A soft shadow under a rounded card, in the manner of a material's elevation: it falls a little
// below the card and fades out over a few pixels. Painted by hand so no graphics effect is needed
// (those clash with the dialogs' opacity effects).
namespace CardShadow {

// The room the shadow takes around a card of that elevation.
QMargins margins(double elevation);
void paint(QPainter &p, const QRectF &card, double radius, double elevation);

}  // namespace CardShadow
