#pragma once

#include <http/request_scope.h>

#include <QWidget>

class LoginInputField;
class LoginState;
class QPushButton;
class VerificationCodeNotifier;

/**
 * The code row of the activation page: the 6-digit code field and the button that asks for a
 * code ("获取验证码", then "重新获取(Ns)" dimmed while counting, then "重新获取").
 * Object names "codeField" and "codeButton".
 */
class VerificationCodeInputField : public QWidget
{
    Q_OBJECT
public:
    VerificationCodeInputField(LoginState *login, const QString &mobile, QWidget *parent = nullptr);
    LoginInputField *field() const { return m_field; }
    VerificationCodeNotifier *notifier() const { return m_notifier; }

signals:
    void changed(const QString &text);

private:
    void updateButton();

    LoginInputField *m_field;
    QPushButton *m_button;
    VerificationCodeNotifier *m_notifier;
    RequestScope m_work;
};
