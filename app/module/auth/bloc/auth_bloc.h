#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

struct AuthInitEvent
{};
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
{};

using AuthBasicEvent =
    std::variant<AuthInitEvent, AuthRequestEvent, AuthLoginEvent, AuthLoadFailedEvent, AuthLogoutEvent, AuthExpireEvent>;

// The states the home route shows a page for; every emission is new, also for the same kind.
struct AuthBasicState
{
    enum class Kind { Initial, Loading, LoadFailed, Logined, LoginFailed, NeedActive, UnLogin, Unavailable };
    Kind kind = Kind::Initial;
    int status = 0; // the user status, for Unavailable
};

/**
 * The one authentication state machine. Events are handled one at a time in arrival order;
 * every state emitted reaches every listener through stateChanged().
 */
class AuthBloc : public QObject
{
    Q_OBJECT
public:
    static AuthBloc &get();

    void add(AuthBasicEvent event);
    const AuthBasicState &state() const { return m_state; }

signals:
    void stateChanged(const AuthBasicState &state);
    // Every event as it is taken up, before it is handled.
    void eventReceived(const QString &eventName);

protected:
    void emitState(AuthBasicState state);

private:
    AuthBloc();
    void handle(const AuthBasicEvent &event);

    AuthBasicState m_state;
};
