#pragma once

#include <QWidget>

class CheckBoxWidget;
class QLabel;

/**
 * The consent line under the login button: the box over the start of the text "已阅读并同意"
 * and the three agreement links. A link emits linkOpened(title, address); the box's changes come
 * out as consentChanged(). Object names "consentText" and the box's own.
 */
class LicenceChooseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LicenceChooseWidget(bool isChecked, QWidget *parent = nullptr);
    void setChecked(bool checked);
    CheckBoxWidget *checkBox() const { return m_box; }

signals:
    void consentChanged(bool isChecked);
    void linkOpened(const QString &title, const QString &url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CheckBoxWidget *m_box;
    QLabel *m_text;
};
