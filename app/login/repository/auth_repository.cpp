/*
 * Decides which login state answers for the process and moves it through sign-in, session and
 * logout. beginSignIn() creates a state, takeSignIn() hands its ownership over, and startSession()
 * makes it the answered one again without owning it. Every ending goes through a fresh signed-out
 * state that can carry over a restriction. The last mobile is stored across runs, while the area
 * is shared through AreaLbsManager.
 */
#include "login/repository/auth_repository.h"
#include "login/repository/login_account_flags.h"

#include "login/local/local_storage.h"
#include "login/repository/area_lbs_manager.h"

namespace {
const QString kLastLoginMobile = QStringLiteral("last_login_mobile");
}

AuthRepository &AuthRepository::instance()
{
    static AuthRepository repository;
    return repository;
}

AuthRepository::AuthRepository() : m_signedOut(std::make_unique<LoginState>()) {}

// The session wins even while a new sign-in is running. The signed-out state is never null, so a
// reference can be returned in every case.
LoginState &AuthRepository::current()
{
    if (m_session)
        return *m_session;
    if (m_signIn)
        return *m_signIn;
    return *m_signedOut;
}

const LoginState &AuthRepository::current() const
{
    return const_cast<AuthRepository *>(this)->current();
}

// An earlier sign-in's state is destroyed here, so references to it must not be used afterwards.
LoginState &AuthRepository::beginSignIn()
{
    m_signIn = std::make_unique<LoginState>();
    return *m_signIn;
}

// With no session, current() answers the signed-out state from here until startSession() is called
// with the state taken.
std::unique_ptr<LoginState> AuthRepository::takeSignIn(const LoginState *state)
{
    if (!state || m_signIn.get() != state)
        return nullptr;
    return std::move(m_signIn);
}

void AuthRepository::dropSignIn(const LoginState *state)
{
    if (!m_signIn || m_signIn.get() != state)
        return;
    const std::unique_ptr<LoginState> dropped = std::move(m_signIn);
    // With a session running, the signed-out state is not in use and stays as it is; the dropped
    // state is simply destroyed on return.
    if (!m_session)
        endState(*dropped);
}

void AuthRepository::startSession(LoginState &state)
{
    m_session = &state;
}

// After clear() the session pointer is already null, so a session that closes late returns here
// and cannot end the state of a user who signed in since.
void AuthRepository::endSession(const LoginState &state)
{
    if (m_session != &state)
        return;
    LoginState &ended = *m_session;
    m_session = nullptr;
    endState(ended);
}

void AuthRepository::endState(LoginState &ended)
{
    ended.end();
    // Copied before the replacement below, because clear() may pass the signed-out state itself,
    // which that line destroys. A status of 5 is carried over; 3 is not.
    const std::optional<int> status = ended.userStatus();
    m_signedOut = std::make_unique<LoginState>();
    m_signedOut->setTransferServerUrl(QString());
    if (isRestrictedStatus(status))
        m_signedOut->setUserStatus(status);
}

// Ask before save(), which overwrites the remembered mobile: once the current user's has been
// saved, this answers false.
bool AuthRepository::isFirstLogin() const
{
    const QString mobile = signedInMobile();
    return !m_lastLoginMobile || m_lastLoginMobile->isEmpty() || *m_lastLoginMobile != mobile;
}

QCoro::Task<IAccountMx *> AuthRepository::init()
{
    m_lastLoginMobile = co_await LocalStorage::fetch(kLastLoginMobile);
    // current() is looked up after the wait, so the flags are reset on the state answered at that
    // moment.
    current().setTokenCodeSent(false);
    current().setLogin(false);
    co_return this;
}

QCoro::Task<> AuthRepository::save(QString mobile)
{
    // Set before the write is awaited, so isFirstLogin() already sees the new mobile while storage
    // is still busy.
    m_lastLoginMobile = mobile;
    co_await LocalStorage::save(kLastLoginMobile, *m_lastLoginMobile);
}

void AuthRepository::clear()
{
    // Nothing of one user may reach the next: the host's type belongs to the user who signed out
    // (the token-code flag ends with their login state).
    m_authType.reset();
    // The state that ends is the one answered now; a sign-in still running is dropped with it.
    const std::unique_ptr<LoginState> signIn = std::move(m_signIn);
    // The session owns its state, so only the pointer is let go here; the sign-in's state is owned
    // locally and lives until this method returns. Without either, the signed-out state is ended,
    // and a restriction it holds is carried over once more.
    const QPointer<LoginState> session = m_session;
    m_session = nullptr;
    LoginState *ended = session ? session.data() : signIn ? signIn.get() : m_signedOut.get();
    endState(*ended);
    // The area lives outside the login states, so ending one does not remove it.
    AreaLbsManager::instance().reset();
}

bool AuthRepository::isRestrictedStatus(std::optional<int> status)
{
    return status == 5 || status == 6 || status == 7;
}

AccountFlags AuthRepository::accountFlags() const
{
    return accountFlagsOf(&current());
}

AccountFlagsSource accountFlagsSourceOf(LoginState *login)
{
    // Holds a guarded pointer, which turns null when the state is destroyed, so a source kept
    // longer than the login can still be called.
    return [state = QPointer<LoginState>(login)] { return accountFlagsOf(state.data()); };
}

AccountFlags accountFlagsOf(const LoginState *login)
{
    AccountFlags flags;
    if (!login || login->ended())
        return flags;
    flags.isSub = login->account().isSub;
    flags.suspended = login->isSuspended();
    flags.mobile = login->signedInMobile();
    flags.areaNo = AreaLbsManager::instance().areaNo.value_or(QString());
    return flags;
}

// Writes back just the fields an account edit may touch; status, password and the rest of the
// record stay. isSub becomes 1 or 0, the form LoginState::account() reads.
void AuthRepository::copyFromAccount(UserInfo &info, const Account &account)
{
    info.mobile = account.mobile;
    info.userName = account.userName;
    info.isMaster = account.isSub ? 1 : 0;
    info.createTime = account.createTime.toMSecsSinceEpoch();
}
