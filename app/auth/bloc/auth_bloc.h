#pragma once

#include <http/request_scope.h>

#include "auth/internal/bloc/auth_event_handler.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <variant>

class CancelToken;
class LoginState;

struct AuthInitEvent
{
};
struct AuthRequestEvent
{
    int authType = 0;
    std::optional<QString> token;
    std::optional<QString> mobile;
    std::optional<QString> pwd;
    std::optional<QString> areaNo;
};
struct AuthLoginEvent
{
    bool fromActivation = false;
};
struct AuthLoadFailedEvent
{
    std::optional<QString> message;
};
struct AuthLogoutEvent
{
    bool respondToHost = false;
};
struct AuthExpireEvent
{
};

using AuthBasicEvent = std::variant<AuthInitEvent, AuthRequestEvent, AuthLoginEvent, AuthLoadFailedEvent,
                                    AuthLogoutEvent, AuthExpireEvent>;

// The states the home route shows a page for; every emission is new, also for the same kind.
struct AuthBasicState
{
    enum class Kind { Initial, Loading, LoadFailed, Logined, LoginFailed, NeedActive, UnLogin, Unavailable };
    Kind kind = Kind::Initial;
    int status = 0;  // the user status, for Unavailable
};

/**
 * The one authentication state machine: it turns the host's "auth" into a signed-in state through
 * the account service, answers the host, and tells the home route by its state which page to show.
 * Events are delivered through the event loop in the order added; each handler then runs on its
 * own, so a handler waiting for a request does not hold up the next event. A newer "auth" or a
 * logout supersedes a sign-in still running: its requests are cancelled and it stops without
 * touching the state.
 * Every state emitted reaches every listener through stateChanged(), also a repeated kind.
 */
class AuthBloc : public QObject, public AuthEventHandler
{
    Q_OBJECT
public:
    static AuthBloc &get();

    void add(AuthBasicEvent event);
    const AuthBasicState &state() const { return m_state; }
    // Runs the last host "auth" again (the load-failed page's retry); nothing after a logout.
    void retry();
    // The host's last "auth", with the credentials it carried; none after a logout.
    const std::optional<AuthRequestEvent> &lastRequest() const { return m_lastRequest; }

signals:
    void stateChanged(const AuthBasicState &state);
    // Every event as it is taken up, before it is handled.
    void eventReceived(const QString &eventName);

protected:
    void emitState(AuthBasicState state);

private:
    AuthBloc();
    void handle(const AuthBasicEvent &event);
    QCoro::Task<void> onRequest(AuthRequestEvent event);
    QCoro::Task<void> signIn(AuthRequestEvent event, int generation, int reply, QPointer<CancelToken> cancel);
    QCoro::Task<void> onLogin(AuthLoginEvent event);
    void onLogout(AuthLogoutEvent event);
    void emitUnLoginState(bool needPop);
    void failSignIn(int reply, int code, const QString &message);
    // Starts a new generation: cancels the running sign-in's token and answers a fresh one.
    QPointer<CancelToken> supersede();

    AuthBasicState m_state;
    // The host's last "auth", for a retry; dropped at logout.
    std::optional<AuthRequestEvent> m_lastRequest;
    // Bumped by every "auth" and logout; a sign-in whose number is no longer current stops.
    int m_generation = 0;
    // The current generation's token; the steps of its sign-in and login run under it.
    QPointer<CancelToken> m_signIn;
    // The login state the current sign-in fills, until its session takes it or it fails.
    QPointer<LoginState> m_signInState;
    // The generation whose sign-in waits for the login (its consent, activation or its own step);
    // a login asked for by no waiting sign-in fails without a request.
    int m_loginAwaited = -1;
    RequestScope m_work;
};
