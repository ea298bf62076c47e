#include "login/repository/auth_repository.h"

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

void AuthRepository::setAuthInfo(std::optional<AuthInfo> info)
{
    m_authInfo = std::move(info);
    AreaLbsManager::instance().areaNo = m_authInfo ? m_authInfo->areaNo : std::nullopt;
}

void AuthRepository::setUserInfo(std::optional<UserInfo> info)
{
    m_userInfo = std::move(info);
    if (m_userInfo && m_userInfo->status)
        m_userStatus = m_userInfo->status;
}

QString AuthRepository::accessToken() const
{
    return m_authInfo && m_authInfo->accessToken ? *m_authInfo->accessToken : QString();
}

std::optional<QString> AuthRepository::controlServerUrl() const
{
    if (m_authInfo && m_authInfo->driveUrl)
        return m_authInfo->driveUrl;
    const auto &config = AreaLbsManager::instance().config;
    if (config)
        return config->driveUrl;
    return std::nullopt;
}

bool AuthRepository::isFirstLogin() const
{
    const QString mobile = m_authInfo && m_authInfo->mobile ? *m_authInfo->mobile : QString();
    return !m_lastLoginMobile || m_lastLoginMobile->isEmpty() || *m_lastLoginMobile != mobile;
}

QCoro::Task<IAccountMx *> AuthRepository::init()
{
    m_lastLoginMobile = co_await LocalStorage::fetch(kLastLoginMobile);
    m_tokenCodeSent = false;
    m_isLogin = false;
    co_return this;
}

QCoro::Task<> AuthRepository::save()
{
    m_lastLoginMobile = m_authInfo && m_authInfo->mobile ? *m_authInfo->mobile : QString();
    co_await LocalStorage::save(kLastLoginMobile, *m_lastLoginMobile);
}

void AuthRepository::clear()
{
    m_authType.reset();
    m_transferServerUrl = QString();
    m_smbConnectConf.reset();
    setAuthInfo(std::nullopt);
    m_userInfo.reset();
    // Nothing of one user may reach the next: the album token, the status and this run's
    // token-code flag belong to the user who signed out. A restriction the server reported
    // (suspended 5, moving 6, cancelled 7) stays: the login page shown after the logout it caused
    // tells the user why, and the next sign-in's status request replaces it.
    m_aiAccessToken.reset();
    if (!isRestrictedStatus(m_userStatus))
        m_userStatus.reset();
    m_tokenCodeSent = false;
    AreaLbsManager::instance().reset();
    for (const auto &listener : m_clearListeners) listener();
}

bool AuthRepository::isRestrictedStatus(std::optional<int> status)
{
    return status == 5 || status == 6 || status == 7;
}

void AuthRepository::addClearListener(std::function<void()> listener)
{
    m_clearListeners.push_back(std::move(listener));
}

Account AuthRepository::account() const
{
    const bool old = m_userInfo && m_userInfo->isOldFamilyAccount == 1;
    const bool sub = m_userInfo && m_userInfo->isMaster == 1;
    const QString mobile = m_authInfo && m_authInfo->mobile ? *m_authInfo->mobile : QString();
    return Account::fromUserInfo(m_userInfo, old, sub, mobile);
}

AccountFlagsSource AuthRepository::accountFlagsSource()
{
    return [] { return instance().accountFlags(); };
}

AccountFlags AuthRepository::accountFlags() const
{
    AccountFlags flags;
    flags.isSub = account().isSub;
    flags.suspended = isSuspended();
    flags.mobile = signedInMobile();
    flags.areaNo = AreaLbsManager::instance().areaNo.value_or(QString());
    return flags;
}

bool AuthRepository::updateKV(const QString &key, const QVariant &value)
{
    if (!m_userInfo)
        return false;
    Account current = account();
    if (!current.updateKV(key, value))
        return false;
    copyFromAccount(*m_userInfo, current);
    return true;
}

void AuthRepository::copyFromAccount(UserInfo &info, const Account &account)
{
    info.mobile = account.mobile;
    info.userName = account.userName;
    info.isMaster = account.isSub ? 1 : 0;
    info.createTime = account.createTime.toMSecsSinceEpoch();
}
