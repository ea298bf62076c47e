#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QWidget>

class AccountVerificationVModel;
enum class ActivationOutcome;
class LoginInputField;
class QLabel;
class QPushButton;
class QToolButton;
class VerificationCodeInputField;

/**
 * The activation page of a user whose account was never activated: the code row, the new
 * password with its rule text, and "激活登录". Local checks send nothing (empty fields silently,
 * a short code or password inline); every answer of the activation other than 200 is shown; 200
 * hands over to the authentication machine with a login from activation. The decisions are
 * AccountVerificationVModel's; an activation under way when the page goes is cancelled with it.
 * Object names: "codeRow", "codeError", "passwordField", "passwordVisible", "passwordClear",
 * "passwordRule", "activateButton".
 */
class AccountVerificationPage : public QWidget
{
    Q_OBJECT
public:
    explicit AccountVerificationPage(QWidget *parent = nullptr);

    bool codeError() const { return m_codeError; }
    bool ruleError() const { return m_ruleError; }
    bool submitting() const { return m_submitting; }

signals:
    // An activation finished with this code (after the page has reacted to it).
    void activationFinished(int code);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void codeChanged(const QString &text);
    void passwordChanged(const QString &text);
    void clearPassword();
    QCoro::Task<void> onLoginButtonPressed();
    // Renders what the view model decided: a flag under a field, a toast, or the hand-over.
    void render(ActivationOutcome outcome);
    void refresh();

    // Owns the activation request: it ends with the page.
    AccountVerificationVModel *m_model;
    bool m_codeEmpty = true;
    bool m_passwordEmpty = true;
    bool m_codeError = false;
    bool m_ruleError = false;
    bool m_passwordPresent = false;
    bool m_passwordVisible = false;
    bool m_submitting = false;

    VerificationCodeInputField *m_code;
    QLabel *m_codeErrorLabel;
    LoginInputField *m_password;
    QToolButton *m_visible;
    QToolButton *m_clear;
    QLabel *m_rule;
    QPushButton *m_button;
    RequestScope m_work;
};
