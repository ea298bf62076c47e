#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CancelToken;
class LoginState;
class Session;

/**
 * The longer steps of the authentication machine: the login, which makes the signed-in session,
 * the logout, which ends it, the activation prompt and the replies to the host's "auth".
 *
 * The host's "auth" is answered exactly once, and only with the true outcome of the sign-in: a
 * reply is held from the request until the sign-in has finished (the login included, where one
 * follows), then sent as success or failure. A newer "auth" or a logout answers a held reply with
 * failure first, so the host never waits for a sign-in that was abandoned.
 */
class AuthEventHandler
{
public:
    AuthEventHandler();
    virtual ~AuthEventHandler();

    // True when the sign-in's login state was set up; the session made from it exists then. A
    // sign-in whose token is cancelled meanwhile creates nothing and answers false; a login that
    // fails drops the sign-in's state, so nothing of it stays.
    QCoro::Task<bool> login(QPointer<LoginState> state, QPointer<CancelToken> cancel = {});
    // Completes when the account service's logout is done and the session is gone. The signed-in
    // user's account controller forgets its sub-accounts and capacity at once.
    QCoro::Task<void> logout();
    // After 600 ms: the activation dialog when the area enables it, else the toast "激活成功".
    void promptActiveSuccess();

    // Holds a reply for a new "auth" (answering an older held one with failure); returns its id.
    int holdAuthReply();
    bool authReplyHeld(int id) const { return m_heldReply && *m_heldReply == id; }
    bool anyAuthReplyHeld() const { return m_heldReply.has_value(); }
    // Send the held reply (if id is still held; any held reply when id is none).
    void respondAuthSuccess(std::optional<int> id = std::nullopt);
    void respondAuthFailed(std::optional<int> id = std::nullopt, std::optional<int> code = std::nullopt,
                           std::optional<QString> message = std::nullopt);

    // The user's message for the code of a failed sign-in step.
    static QString messageForCode(int code);

private:
    bool takeReply(std::optional<int> id);

    std::unique_ptr<Session> m_session;
    std::optional<int> m_heldReply;
    int m_nextReplyId = 1;
};
