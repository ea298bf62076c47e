#pragma once

#include <http/request_scope.h>

#include <login/repository/login_state.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class CheckBoxWidget;
class QPushButton;

/**
 * Shown before a user first opens the photo-print service: the service's logo and description,
 * the button "我已知晓" and, under it, the agreement box (ticked at first) with links to the
 * service's user agreement and privacy pages. With the box ticked the button stores the user's
 * agreement and replaces this page with the print page, both for the user the page was made for; unticked it is grey
 * and does nothing. Object names: "cloudPrintIntroPage", "printAgreeButton", "consentCheckBox", "printUserAgreement",
 * "printPrivacy".
 */
class CloudPrintIntroPage : public QWidget
{
    Q_OBJECT
public:
    explicit CloudPrintIntroPage(LoginState *login, QWidget *parent = nullptr);

    bool agreed() const;

private:
    void render();
    QCoro::Task<> confirm();

    // Null once its user has logged out: the button then does nothing.
    QPointer<LoginState> m_login;
    CheckBoxWidget *m_box;
    QPushButton *m_button;
    RequestScope m_work;
};
