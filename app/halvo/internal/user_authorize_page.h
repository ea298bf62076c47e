#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class CheckBoxWidget;
class LoginState;
class QPushButton;

/**
 * The agreement asked once per user before the camera's cloud recordings can be browsed: the
 * button "授权访问" records it (with the box ticked, or after the dialog's "勾选并登录") and
 * replaces this page by the recordings browser. Nothing is sent to any server. Object names:
 * "halvoAuthorizeButton", "halvoAgreementCheck", "halvoAgreementLink".
 */
class UserAuthorizePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSettleMs = 200;

    // login: the user asked; the agreement is recorded for them only, and none once they have gone.
    explicit UserAuthorizePage(LoginState *login, QWidget *parent = nullptr);

    bool checked() const;
    // The button's tap: records the agreement, asking first when the box is not ticked.
    QCoro::Task<void> authorize();

signals:
    // The agreement was recorded (or could not be) and the page acted on it.
    void authorizeHandled(bool recorded);

private:
    QCoro::Task<void> doCloudReviewAuthImpl();
    void openAgreement();

    QPointer<LoginState> m_login;
    CheckBoxWidget *m_check = nullptr;
    QPushButton *m_button = nullptr;
    RequestScope m_work;
};
