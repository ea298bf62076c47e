#pragma once

#include <QWidget>

/**
 * The settings rows' switch (45w by 20h, accent #109DFF when on). It shows the value its owner
 * sets; a tap only asks for the other value through toggled(), so a refused change never shows.
 */
class SettingSwitch : public QWidget
{
    Q_OBJECT
public:
    explicit SettingSwitch(bool value, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);

signals:
    // The user asks for `requested` (the opposite of what is shown).
    void toggled(bool requested);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_value;
};
