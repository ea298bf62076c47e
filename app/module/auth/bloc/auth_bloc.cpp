#include "module/auth/bloc/auth_bloc.h"

#include "module/auth/bloc/account_code_handler.h"

#include "common/logger/log.h"
#include "module/auth/repository/auth_repository.h"
#include "nas_plugin/nas_event_plugin.h"

namespace {
const QString kTag = QStringLiteral("auth");
}

AuthBloc &AuthBloc::get()
{
    static AuthBloc *bloc = new AuthBloc();
    return *bloc;
}

AuthBloc::AuthBloc()
{
    // The bridge and HTTP announce what concerns the session; the machine is who acts on it.
    NasEventPlugin &host = NasEventPlugin::instance();
    connect(&host, &NasEventPlugin::userAuthRequested, this, [this](const UserAuthRequest &request) {
        AuthRequestEvent event;
        event.authType = request.authType;
        if (request.authType == 3) {
            event.mobile = request.mobile;
            event.pwd = request.pwd;
            event.areaNo = request.areaNo;
        } else {
            event.token = request.token;
        }
        add(event);
    });
    connect(&host, &NasEventPlugin::userLogoutRequested, this, [this] { add(AuthLogoutEvent{true}); });
    AccountCodeHandler::subscribe();
}

void AuthBloc::add(AuthBasicEvent event)
{
    // Queued, so events are taken up one at a time in the order they were added.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)]() { handle(event); }, Qt::QueuedConnection);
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
    Log::shared().info(kTag, QStringLiteral("auth bloc received event : ") + name);
    emit eventReceived(name);

    auto &repository = AuthRepository::instance();
    if (std::holds_alternative<AuthInitEvent>(event)) {
        // The machine stays in its initial state until the host's first "auth". The host may
        // talk to the module once the stored login state is loaded.
        repository.init().then([](IAccountMx *) { NasEventPlugin::instance().startConnect(); });
    } else if (const auto *request = std::get_if<AuthRequestEvent>(&event)) {
        if (!repository.isLogin())
            emitState({AuthBasicState::Kind::Loading, 0});
        Log::shared().info(kTag, QStringLiteral("start request auth info ,current logged : %1")
                                     .arg(repository.isLogin() ? QStringLiteral("true") : QStringLiteral("false")));
        repository.setAuthType(request->authType);
        // No sign-in service is wired in yet: the request ends as a failed sign-in, never as a success.
        emitState({AuthBasicState::Kind::LoadFailed, 0});
        NasEventPlugin::instance().respondAuthResult(false);
    } else if (std::holds_alternative<AuthLoginEvent>(event)) {
        emitState({AuthBasicState::Kind::LoginFailed, 0});
    } else if (std::holds_alternative<AuthLoadFailedEvent>(event)) {
        emitState({AuthBasicState::Kind::LoadFailed, 0});
    } else if (const auto *logout = std::get_if<AuthLogoutEvent>(&event)) {
        if (repository.isLogin()) {
            repository.clear();
            repository.setLogin(false);
        }
        if (logout->respondToHost)
            NasEventPlugin::instance().respondLogoutResult();
        emitState({AuthBasicState::Kind::UnLogin, 0});
    } else if (std::holds_alternative<AuthExpireEvent>(event)) {
        add(AuthLogoutEvent{false});
    }
}
