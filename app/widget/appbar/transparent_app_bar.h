#pragma once

#include <QWidget>

/**
 * The plain white app bar of the sign-in, verification, loading and service pages: a leading
 * widget (usually the back button), no title, no actions.
 */
class TransparentAppBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kToolbarHeight = 56;

    TransparentAppBar(double elevation, QWidget *leading, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_elevation;
};
