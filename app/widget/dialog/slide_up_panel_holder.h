#pragma once

#include <QWidget>

/**
 * The content of a bottom-sheet dialog: fills the window so that its panel can sit on the bottom
 * edge, inset by the side and bottom insets; a press outside the panel closes the dialog route it
 * is shown in. slideIn() raises the panel from one panel height below its place.
 */
class SlideUpPanelHolder : public QWidget
{
public:
    explicit SlideUpPanelHolder(QWidget *parent = nullptr);

    void setPanel(QWidget *panel) { m_panel = panel; }
    QWidget *panel() const { return m_panel; }
    void setInsets(int side, int bottom);
    // progress 0: one panel height below its place; 1: in place.
    void place(double progress);
    // Runs the rise on the fast-out-slow-in curve; the animation belongs to the holder.
    void slideIn(int durationMs);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_panel = nullptr;
    int m_side = 0;
    int m_bottom = 0;
};
