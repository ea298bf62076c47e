#pragma once

#include <QWidget>

/**
 * The white rounded body of the module's dialogs, painted as an antialiased rounded shape (no
 * widget mask, so the corners stay smooth in snapshots and animations too). With an elevation the
 * card keeps a margin around its shape for a soft shadow; its layout sits inside that margin.
 * Children must not paint opaque backgrounds over the rounded corners.
 */
class DialogCard : public QWidget
{
    Q_OBJECT
public:
    explicit DialogCard(int radius, QWidget *parent = nullptr);

    // A shadow like a material of that elevation (0: none). Grows the card by the shadow's margin.
    void setElevation(double elevation);
    // The card's shape inside the widget (the widget minus the shadow's margin).
    QRect cardRect() const { return contentsRect(); }
    int radius() const { return m_radius; }
    // The card width the caller asked for plus the shadow's margin.
    void setCardWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    double m_elevation = 0;
};
