#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The module's spinner image, turned by `rotation` (in turns) and scaled about its centre; both
// are set from outside. Drawn at 30w x 30w.
class RotateProgressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RotateProgressWidget(QWidget *parent = nullptr);

    void setTransform(double rotation, double scale);
    double rotation() const { return m_rotation; }
    double scale() const { return m_scale; }

    static QString spinnerAsset();
    // Paints the spinner centred in the box at the given edge length, rotation and scale.
    static void paintSpinner(QPainter &painter, const QRectF &box, double edge, double rotation, double scale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_rotation = 0;
    double m_scale = 1;
};

// The spinner turning by itself, one turn every 800 ms, for as long as it lives.
class AutoRotateProgressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AutoRotateProgressWidget(int size, QWidget *parent = nullptr);

    double turn() const { return m_animate.currentValue().toDouble(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation m_animate;
};
