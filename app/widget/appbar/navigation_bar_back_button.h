#pragma once

#include <http/request_scope.h>

#include <QWidget>

class QToolButton;

/**
 * The back button of the stand-alone pages. It shows only when the host says the module shows a
 * back button (hidden until the host answers, and when the request fails). Pressed on the first
 * page of its navigator it asks the host to close the module; otherwise it pops the navigator.
 * Object name of the button: "navigationBarBackButton".
 */
class NavigationBarBackButton : public QWidget
{
    Q_OBJECT
public:
    explicit NavigationBarBackButton(QWidget *parent = nullptr);

    bool isShown() const { return m_shown; }

signals:
    // The host's answer arrived (whether the button shows).
    void answered(bool shown);

private:
    void press();

    QToolButton *m_button;
    bool m_shown = false;
    RequestScope m_work;
};
