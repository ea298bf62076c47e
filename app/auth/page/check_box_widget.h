#pragma once

#include <QWidget>

/**
 * The consent box: a 12 x 12 mark in the top-left corner of a 25 x 25 area; a tap anywhere in the
 * area toggles it and then emits toggled() with the new value. A new value from the parent
 * (setChecked) is taken over without a signal. Object name "consentCheckBox".
 */
class CheckBoxWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CheckBoxWidget(bool isChecked, QWidget *parent = nullptr);
    bool isChecked() const { return m_checkboxSelected; }
    void setChecked(bool checked);

signals:
    void toggled(bool isChecked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_checkboxSelected;
};
