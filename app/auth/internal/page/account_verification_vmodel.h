#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// What an activation attempt came to; the page shows each one and decides nothing itself.
enum class ActivationOutcome {
    Incomplete,        // a field is empty: nothing sent, nothing shown
    CodeInvalid,       // a code not of 6 characters, or refused by the server as malformed (930)
    PasswordInvalid,   // a password under 8 characters, or against the server's rule (931)
    Activated,         // 200: the sign-in from activation may start
    TooFrequent,       // 906
    CodeExpired,       // 1011
    AlreadyActivated,  // 920
    CodeIncorrect,     // 1012
    Failed,            // any other answer, a transport failure or a refused key request
};

struct ActivationResult
{
    ActivationOutcome outcome = ActivationOutcome::Incomplete;
    // The code of the answer; none when the input was refused before anything was sent.
    std::optional<int> code;
};

class LoginState;

/**
 * The decisions of the activation page: which input is refused before anything is sent, and what
 * the account service's answer to the activation means. It owns the activation request, so the
 * request ends when the view model (and the page that holds it) goes.
 */
class AccountVerificationVModel : public QObject
{
    Q_OBJECT
public:
    // login: the sign-in whose account is activated; its requests go to that sign-in's server.
    AccountVerificationVModel(LoginState *login, QString mobile, QObject *parent = nullptr);

    const QString &mobile() const { return m_mobile; }
    LoginState *login() const { return m_login.data(); }

    // The refusal of the typed code and password before sending; none when they may be sent.
    static std::optional<ActivationOutcome> checkInput(const QString &code, const QString &password);
    static ActivationOutcome outcomeOf(int code);

    // Activates the account with the code and the new password (checked with checkInput first).
    QCoro::Task<ActivationResult> activate(QString code, QString password);

private:
    QPointer<LoginState> m_login;
    QString m_mobile;
    RequestScope m_requests;
};
