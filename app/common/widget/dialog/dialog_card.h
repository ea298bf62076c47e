#pragma once

#include <QWidget>

/**
 * The white rounded body of the module's dialogs; its children are clipped to the rounded shape.
 */
class DialogCard : public QWidget
{
    Q_OBJECT
public:
    explicit DialogCard(int radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_radius;
};
