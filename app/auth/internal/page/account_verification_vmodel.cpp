/*
 * Decides which input may be sent and translates the account service's numeric answers into
 * outcomes. activate() runs checkInput() first, sends the request under this object's cancellation
 * token and maps the answer with outcomeOf().
 */
#include "auth/internal/page/account_verification_vmodel.h"

#include <account/auth_manager.h>
#include <core/logger/log.h>

namespace {
const QString kTag = QStringLiteral("auth");
}

AccountVerificationVModel::AccountVerificationVModel(LoginState *login, QString mobile, QObject *parent)
    : QObject(parent), m_login(login), m_mobile(std::move(mobile))
{
}

// Reports only the first problem, in the order empty, code, password: "12345" with password "abc"
// gives CodeInvalid. Lengths alone are tested, so six letters pass as a code.
std::optional<ActivationOutcome> AccountVerificationVModel::checkInput(const QString &code, const QString &password)
{
    if (code.isEmpty() || password.isEmpty())
        return ActivationOutcome::Incomplete;
    if (code.size() != 6)
        return ActivationOutcome::CodeInvalid;
    if (password.size() < 8)
        return ActivationOutcome::PasswordInvalid;
    return std::nullopt;
}

// 930 and 931 share their outcomes with the local length checks, so the page shows both kinds of
// refusal alike.
ActivationOutcome AccountVerificationVModel::outcomeOf(int code)
{
    switch (code) {
        case 200:
            return ActivationOutcome::Activated;
        case 930:
            return ActivationOutcome::CodeInvalid;
        case 931:
            return ActivationOutcome::PasswordInvalid;
        case 906:
            return ActivationOutcome::TooFrequent;
        case 1011:
            return ActivationOutcome::CodeExpired;
        case 920:
            return ActivationOutcome::AlreadyActivated;
        case 1012:
            return ActivationOutcome::CodeIncorrect;
        default:
            return ActivationOutcome::Failed;
    }
}

// The arguments are taken by value so that the coroutine owns them while suspended.
QCoro::Task<ActivationResult> AccountVerificationVModel::activate(QString code, QString password)
{
    // No code is set here, which tells a local refusal from an answer.
    if (const auto refused = checkInput(code, password))
        co_return ActivationResult{*refused, std::nullopt};
    Log::shared().info(kTag, QStringLiteral("user register start"));
    // Past the await only the answer is read: the view model may be gone by then (its going
    // cancelled the request).
    const int answer = co_await AuthManager::registerAccount(m_login, m_mobile, password, code, m_requests.token());
    Log::shared().info(kTag, QStringLiteral("user register finished with code : %1").arg(answer));
    co_return ActivationResult{outcomeOf(answer), answer};
}
