/*
 * Runs sign-in, login and logout as one machine fed by a queue. add() posts events to handle(),
 * which emits a state directly or passes the event to a handler; onRequest() drives signIn(),
 * which either ends the attempt or leaves the host's reply open for onLogin() to finish. The
 * coroutines share m_generation: each keeps the number it began with, compares it after waiting,
 * and stops if a newer request or a logout has raised it. Failures of the current sign-in go
 * through failSignIn(), so its login state, the page and the host's reply change together.
 */
#include "auth/bloc/auth_bloc.h"

#include "auth/internal/bloc/account_code_handler.h"

#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <account/auth_services.h>
#include <bridge/nas_event_plugin.h>
#include <core/config/config.h>
#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <login/model/area_config.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>

#include <platform/platform_os.h>

#include <exception>

namespace {
const QString kAuthBlocTag = QStringLiteral("auth");

void info(const QString &text)
{
    Log::shared().info(kAuthBlocTag, text);
}
}  // namespace

AuthBloc &AuthBloc::get()
{
    // Allocated once and never deleted, so no destructor runs at exit and the references handed
    // out stay valid.
    static AuthBloc *bloc = new AuthBloc();
    return *bloc;
}

AuthBloc::AuthBloc() : m_signIn(new CancelToken(this))
{
    // The bridge and HTTP announce what concerns the session; the machine is who acts on it.
    NasEventPlugin &host = NasEventPlugin::instance();
    connect(&host, &NasEventPlugin::userAuthRequested, this, [this](const UserAuthRequest &request) {
        AuthRequestEvent event;
        event.authType = request.authType;
        // Type 3 signs in with mobile, password and area number, the other types with a token.
        // signIn() branches on the same value, so the two places must agree.
        if (request.authType == 3) {
            event.mobile = request.mobile;
            event.pwd = request.pwd;
            event.areaNo = request.areaNo;
        } else {
            event.token = request.token;
        }
        add(event);
    });
    // The true makes onLogout() answer the host. Logouts raised by an expired login or an account
    // code carry false, since the host did not ask for them.
    connect(&host, &NasEventPlugin::userLogoutRequested, this, [this] { add(AuthLogoutEvent{true}); });
    AccountCodeHandler::subscribe();
    AuthServices::instance().requestTokenCode = []() -> QCoro::Task<std::optional<QString>> {
        const HostCallResult<std::optional<QString>> answer = co_await NasEventPlugin::instance().requestTokenCode();
        // A failed host call and an answer without a code both reach the caller as nullopt.
        co_return answer.failed ? std::nullopt : answer.value;
    };
}

void AuthBloc::add(AuthBasicEvent event)
{
    // Queued, so events are taken up one at a time in the order they were added.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)]() { handle(event); }, Qt::QueuedConnection);
}

void AuthBloc::emitState(AuthBasicState state)
{
    // Stored before the signal goes out, so a listener that calls state() already reads the new
    // one.
    m_state = state;
    emit stateChanged(m_state);
}

void AuthBloc::handle(const AuthBasicEvent &event)
{
    // Indexed by the variant's alternative, so the order must match AuthBasicEvent: an
    // AuthLoginEvent has index 2 and takes the third name. A new event type needs its name at the
    // same position.
    static const char *const names[] = {"AuthInitEvent",       "AuthRequestEvent", "AuthLoginEvent",
                                        "AuthLoadFailedEvent", "AuthLogoutEvent",  "AuthExpireEvent"};
    const QString name = QString::fromLatin1(names[event.index()]);
    info(QStringLiteral("auth bloc received event : ") + name);
    emit eventReceived(name);

    if (std::holds_alternative<AuthInitEvent>(event)) {
        // The machine stays in its initial state until the host's first "auth". The host may
        // talk to the module once the stored login state is loaded.
        m_work.start(AuthRepository::instance().init(), [](IAccountMx *source) {
            NasEventPlugin::instance().startConnect();
            if (AccountGetController *main = findMainAccount())
                main->initAccount(source, true);
        });
    } else if (const auto *request = std::get_if<AuthRequestEvent>(&event)) {
        m_work.start(onRequest(*request));
    } else if (const auto *login = std::get_if<AuthLoginEvent>(&event)) {
        m_work.start(onLogin(*login));
    } else if (std::holds_alternative<AuthLoadFailedEvent>(event)) {
        emitState({AuthBasicState::Kind::LoadFailed, 0});
    } else if (const auto *logout = std::get_if<AuthLogoutEvent>(&event)) {
        onLogout(*logout);
    } else if (std::holds_alternative<AuthExpireEvent>(event)) {
        // Expiry becomes a logout event of its own, so the sign-out steps stay in onLogout() and
        // eventReceived() reports both names.
        add(AuthLogoutEvent{false});
    }
}

QPointer<CancelToken> AuthBloc::supersede()
{
    // Raised before the cancel, so a coroutine that resumes during cancel() already finds its
    // number outdated and leaves the state alone.
    ++m_generation;
    if (m_signIn) {
        m_signIn->cancel(QStringLiteral("superseded"));
        // Deleted from the event loop instead of here, because the cancelled requests may still be
        // using the token as they unwind. Holders of a QPointer see null afterwards.
        m_signIn->deleteLater();
    }
    m_signIn = new CancelToken(this);
    // The superseded sign-in's login state goes with it.
    AuthRepository::instance().dropSignIn(m_signInState.data());
    m_signInState = nullptr;
    return m_signIn;
}

// Call this only while the caller's generation is current: it drops whatever state m_signInState
// points to now, which after a supersede() would belong to another sign-in.
void AuthBloc::failSignIn(int reply, int code, const QString &message)
{
    // A failed sign-in leaves no login state behind.
    AuthRepository::instance().dropSignIn(m_signInState.data());
    emitState({AuthBasicState::Kind::LoadFailed, 0});
    respondAuthFailed(reply, code, message);
}

QCoro::Task<void> AuthBloc::onRequest(AuthRequestEvent event)
{
    // Signing in by mobile number alone would let anyone who knows a number in; only the test
    // servers offer it.
    if (event.authType == 3 && event.pwd.value_or(QString()).isEmpty() && Config::isProduction()) {
        info(QStringLiteral("auth refused: a password is required"));
        NasEventPlugin::instance().respondAuthResult(false, 4000, QStringLiteral("pwd不能为空"));
        co_return;
    }
    // Kept before any request is sent, so retry() can repeat a sign-in that fails at any later
    // step. A request refused above leaves the earlier one in place.
    m_lastRequest = event;
    const QPointer<CancelToken> cancel = supersede();
    // Copied after supersede() has raised the number. If it were 4 before, this run holds 5 and
    // stays current until the next "auth" or logout makes it 6.
    const int generation = m_generation;
    const int reply = holdAuthReply();
    try {
        co_await signIn(std::move(event), generation, reply, cancel);
    } catch (const std::exception &e) {
        Log::shared().info(kAuthBlocTag, QStringLiteral("sign-in failed: ") + QString::fromUtf8(e.what()));
        // An exception from a superseded run is logged and nothing more, since the page and the
        // login state now belong to the newer run.
        if (generation == m_generation)
            failSignIn(reply, 9000, QStringLiteral("服务器异常"));
    } catch (...) {
        if (generation == m_generation)
            failSignIn(reply, 9000, QStringLiteral("服务器异常"));
    }
}

// Works in three requests: authentication, area configuration, user status. Each answer is used
// only after the generation check, and the user status then picks the ending. Statuses 1 and 3
// leave the reply to the host open until onLogin() has run; the other endings answer it here.
QCoro::Task<void> AuthBloc::signIn(AuthRequestEvent event, int generation, int reply, QPointer<CancelToken> cancel)
{
    AuthRepository &repo = AuthRepository::instance();
    AreaLbsManager &area = AreaLbsManager::instance();
    const auto superseded = [this, generation] { return generation != m_generation; };

    // A user who is already signed in keeps the present page during the request. Loading appears
    // for them further down, and only if the account turns out to be a different one.
    if (!repo.isLogin())
        emitState({AuthBasicState::Kind::Loading, 0});
    info(QStringLiteral("start request auth info ,current logged : %1").arg(repo.isLogin() ? "true" : "false"));
    repo.setAuthType(event.authType);

    HttpResponse answer;
    // A missing password gets this far only outside production, because onRequest() refuses it
    // there. The same test guards the dereference of event.pwd in the next branch.
    if (event.authType == 3 && event.pwd.value_or(QString()).isEmpty())
        answer = co_await AuthManager::requestAuthInfoUseMockMobile(event.areaNo.value_or(QString()),
                                                                    event.mobile.value_or(QString()), cancel);
    else if (event.authType == 3)
        answer = co_await AuthManager::pwdLogin(event.areaNo.value_or(QString()), event.mobile.value_or(QString()),
                                                *event.pwd, cancel);
    else
        answer = co_await AuthManager::requestAuth(event.token, event.authType, cancel);
    if (superseded())
        co_return;
    // A success whose data is not an AuthInfo is a failure too; its message is looked up under -1
    // instead of the success code.
    if (!answer.isSuccess() || !answer.data.canConvert<AuthInfo>()) {
        failSignIn(reply, 9000, messageForCode(answer.isSuccess() ? -1 : answer.code));
        co_return;
    }
    const AuthInfo signedIn = answer.data.value<AuthInfo>();
    info(QStringLiteral("request auth info success , mobile : ") + signedIn.mobile.value_or(QString()));

    if (repo.isLogin()) {
        const QString oldMobile = repo.authInfo() && repo.authInfo()->mobile ? *repo.authInfo()->mobile : QString();
        const QString oldArea = area.areaNo.value_or(QString());
        // Both parts must match: the same mobile under another area number is a changed account.
        const bool unchanged =
            signedIn.mobile.value_or(QString()) == oldMobile && signedIn.areaNo.value_or(QString()) == oldArea;
        // On iOS the same account keeps its running session and is answered at once. On other
        // platforms it goes on through the steps below without a logout first.
        if (unchanged && platform::Platform::isIOS()) {
            info(QStringLiteral("account has not changed"));
            emitState({AuthBasicState::Kind::Logined, 0});
            respondAuthSuccess(reply);
            co_return;
        }
        if (!unchanged) {
            info(
                QStringLiteral("account is changed from %1-%2 to %3-%4")
                    .arg(oldMobile, oldArea, signedIn.mobile.value_or(QString()), signedIn.areaNo.value_or(QString())));
            emitState({AuthBasicState::Kind::Loading, 0});
            // Awaited, so the old account's logout has finished before beginSignIn() makes the
            // next login state. The wait is long enough for another "auth" to arrive, hence the
            // check after it.
            co_await logout();
            if (superseded())
                co_return;
        }
    }

    // From here the sign-in fills a login state of its own; the session it makes takes it over.
    const QPointer<LoginState> state = &repo.beginSignIn();
    // Remembered so that supersede(), failSignIn() and onLogin() can reach this state. Both
    // pointers are weak, as the state can be dropped while a request is out.
    m_signInState = state;
    state->setAuthInfo(signedIn);
    QString areaNo = area.areaNo.value_or(QString());
    // Outside production an empty area number is replaced, so the configuration request names an
    // area; in production the empty value is sent unchanged.
    if (!Config::isProduction() && areaNo.isEmpty())
        areaNo = QStringLiteral("310000");
    const HttpResponse config =
        co_await AuthManager::fetchAreaConfigResponse(areaNo, signedIn.mobile.value_or(QString()), cancel);
    if (superseded())
        co_return;
    if (!config.isSuccess()) {
        Log::shared().info(kAuthBlocTag, QStringLiteral("fetch area config failed with areaNo: ") + areaNo);
        failSignIn(reply, 9000, messageForCode(config.code));
        co_return;
    }
    // The area manager is shared, so it is written only after the generation check: a late answer
    // cannot replace the configuration of a newer sign-in.
    area.config = config.data.value<AreaConfig>();
    info(QStringLiteral("fetch area config success : %1 ,base url is %2").arg(areaNo, area.config->driveUrl));

    const HttpResponse status = co_await AuthManager::fetchUserStatus(state, cancel);
    // The state is tested besides the number because it may have been deleted during the wait, and
    // the user status is written through it below.
    if (superseded() || !state)
        co_return;
    if (!status.isSuccess()) {
        info(QStringLiteral("fetch user status failure : %1 %2").arg(status.code).arg(status.message));
        failSignIn(reply, 9000, messageForCode(status.code));
        co_return;
    }
    const int userStatus = status.data.toInt();
    info(QStringLiteral("fetch user status success : %1").arg(userStatus));
    state->setUserStatus(userStatus);

    switch (userStatus) {
        case 0:
            // This ending has its own page and reply code, so it drops the login state itself
            // instead of going through failSignIn().
            repo.dropSignIn(state.data());
            emitState({AuthBasicState::Kind::Unavailable, 0});
            respondAuthFailed(reply, 4001, QStringLiteral("user auth failed"));
            break;
        case 1:
            // The reply waits for the login that follows the activation.
            m_loginAwaited = m_generation;
            emitState({AuthBasicState::Kind::NeedActive, 0});
            break;
        case 3:
            // Set before the consent page or the queued event can lead to onLogin(), which refuses
            // a login unless this number equals the current generation.
            m_loginAwaited = m_generation;
            if (repo.isFirstLogin())
                emitUnLoginState(false);  // the reply waits for the user's confirmation and the login
            else
                add(AuthLoginEvent{false});
            break;
        case 6:
            emitUnLoginState(true);
            respondAuthSuccess(reply);
            CommonToast::show(QStringLiteral("移机中，暂无法登录"));
            break;
        default:
            failSignIn(reply, 9000, QStringLiteral("user auth failed"));
            break;
    }
}

QCoro::Task<void> AuthBloc::onLogin(AuthLoginEvent event)
{
    // These copies are taken before the first wait, since a new "auth" replaces the members while
    // this login is still running.
    const int generation = m_generation;
    const QPointer<CancelToken> cancel = m_signIn;
    // The running sign-in's login state, when it waits for this login.
    const QPointer<LoginState> state = m_signInState;
    // For example, sign-in 4 waits for its login and a logout raises the generation to 5. A late
    // press then compares 4 with 5 and is refused.
    if (!state || m_loginAwaited != generation) {
        // A press on a page an earlier sign-in or a logout left: the sign-in running now (if any)
        // has not asked for it, so nothing is sent and its reply to the host stays its own.
        info(QStringLiteral("login refused: no sign-in waits for it"));
        emitState({AuthBasicState::Kind::LoginFailed, 0});
        co_return;
    }
    // signIn() stored status 1 for this user. Activation moves the state to 3, the status that
    // allows a login, without asking the service again.
    if (event.fromActivation)
        state->setUserStatus(3);
    Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("start to login"));
    bool result = false;
    try {
        result = co_await login(state, cancel);
        // The album token belongs to the session just made; a failed login asks for nothing more.
        if (result)
            co_await AuthManager::getAiUploadToken(state, cancel);
    } catch (const std::exception &e) {
        Log::shared().info(kAuthBlocTag, QStringLiteral("login failed: ") + QString::fromUtf8(e.what()));
        result = false;
    }
    Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("finish login"));
    // A logout or a new "auth" meanwhile owns the state now.
    if (generation != m_generation)
        co_return;
    if (result) {
        emitState({AuthBasicState::Kind::Logined, 0});
        // The reply number stayed with signIn(), so the answer goes out without one; the
        // generation check above keeps an outdated login from answering here.
        respondAuthSuccess();
        if (event.fromActivation)
            promptActiveSuccess();
    } else {
        emitState({AuthBasicState::Kind::LoginFailed, 0});
        respondAuthFailed(std::nullopt, 9000, QStringLiteral("user auth failed"));
    }
}

// Goes through the queue like a request from the host, so it gets a new generation and supersedes
// a sign-in still running.
void AuthBloc::retry()
{
    if (m_lastRequest)
        add(*m_lastRequest);
}

void AuthBloc::onLogout(AuthLogoutEvent event)
{
    // Asked before the running sign-in's state goes with it.
    const bool loggedIn = AuthRepository::instance().isLogin();
    // Done even when nobody is signed in, because a first sign-in may still be under way and must
    // stop at its next check.
    supersede();
    m_lastRequest.reset();
    // A sign-in still waiting for its end will not finish now.
    respondAuthFailed();
    // Started but not awaited: the answer to the host and the signed-out page do not wait for the
    // logout to complete.
    if (loggedIn)
        m_work.start(logout());
    if (event.respondToHost)
        NasEventPlugin::instance().respondLogoutResult();
    emitUnLoginState(true);
}

// With needPop the pages above the first route are closed before the state is emitted, so the home
// route is in front when it changes page. At depth 1 nothing needs closing. The consent step
// passes false and leaves the stack as it is.
void AuthBloc::emitUnLoginState(bool needPop)
{
    if (needPop) {
        kit::Navigator *navigator = Global::navigatorKey().currentState();
        if (navigator && navigator->depth() > 1)
            navigator->popUntil(navigator->stack().first().name);
    }
    emitState({AuthBasicState::Kind::UnLogin, 0});
}
