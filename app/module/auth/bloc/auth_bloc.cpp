#include "module/auth/bloc/auth_bloc.h"

#include "common/logger/log.h"

AuthBloc &AuthBloc::get()
{
    static AuthBloc *bloc = new AuthBloc();
    return *bloc;
}

AuthBloc::AuthBloc() = default;

void AuthBloc::add(AuthBasicEvent event)
{
    QMetaObject::invokeMethod(this, [this, event = std::move(event)]() { handle(event); }, Qt::QueuedConnection);
}

void AuthBloc::emitState(AuthBasicState state)
{
    m_state = state;
    emit stateChanged(m_state);
}

void AuthBloc::handle(const AuthBasicEvent &event)
{
    static const char *const names[] = {"AuthInitEvent",       "AuthRequestEvent", "AuthLoginEvent",
                                        "AuthLoadFailedEvent", "AuthLogoutEvent",  "AuthExpireEvent"};
    const QString name = QString::fromLatin1(names[event.index()]);
    Log::shared().info(QStringLiteral("auth"), QStringLiteral("auth bloc received event : ") + name);
    emit eventReceived(name);
    if (std::holds_alternative<AuthInitEvent>(event))
        emitState({AuthBasicState::Kind::UnLogin, 0});
}
