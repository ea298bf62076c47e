#pragma once

#include <http/request_scope.h>

#include <QWidget>

class LicenceChooseWidget;
class QPushButton;

/**
 * The login page of the home route while nobody is signed in or a login failed: the greeting, the
 * masked mobile, the one-key login button and the consent line. The button starts a login only
 * with an 11-character mobile and the consent ticked, and never for a suspended, moving or
 * cancelled account (a toast says why). A failed login hides the overlay and says "登录失败".
 * Object names: "loginTitle", "loginMobile", "loginButton", "licenceChooseWidget".
 */
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

    const QString &mobile() const { return m_mobile; }
    bool consentChecked() const { return m_consentChecked; }
    void onPressed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateButton();

    QString m_mobile;
    bool m_consentChecked = false;
    QPushButton *m_button;
    LicenceChooseWidget *m_licence;
    RequestScope m_work;
};
