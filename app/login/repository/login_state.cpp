/*
 * Holds one user's sign-in facts and derives the token, the control server and the account from
 * them. Most of it is private to the state, but the area number and the fallback server come from
 * the process-wide AreaLbsManager. Account edits go through a temporary Account and are copied
 * back into the user record.
 */
#include "login/repository/login_state.h"

#include "login/repository/area_lbs_manager.h"
#include "login/repository/auth_repository.h"

void LoginState::setAuthInfo(std::optional<AuthInfo> info)
{
    m_authInfo = std::move(info);
    // Taken from the member because info has been moved from. Clearing the answer also clears the
    // shared area number.
    AreaLbsManager::instance().areaNo = m_authInfo ? m_authInfo->areaNo : std::nullopt;
}

// A record without a status, or clearing the record, leaves the earlier status standing, so one
// set through setUserStatus() is not lost.
void LoginState::setUserInfo(std::optional<UserInfo> info)
{
    m_userInfo = std::move(info);
    if (m_userInfo && m_userInfo->status)
        m_userStatus = m_userInfo->status;
}

QString LoginState::accessToken() const
{
    return m_authInfo && m_authInfo->accessToken ? *m_authInfo->accessToken : QString();
}

std::optional<QString> LoginState::controlServerUrl() const
{
    if (m_authInfo && m_authInfo->driveUrl)
        return m_authInfo->driveUrl;
    // Used only when the sign-in answer names no control server; with no configuration either,
    // there is none to give.
    const auto &config = AreaLbsManager::instance().config;
    if (config)
        return config->driveUrl;
    return std::nullopt;
}

Account LoginState::account() const
{
    // An unset flag does not equal 1, so a missing record or field means not old and not a
    // sub-account.
    const bool old = m_userInfo && m_userInfo->isOldFamilyAccount == 1;
    const bool sub = m_userInfo && m_userInfo->isMaster == 1;
    return Account::fromUserInfo(m_userInfo, old, sub, signedInMobile());
}

bool LoginState::updateKV(const QString &key, const QVariant &value)
{
    if (!m_userInfo)
        return false;
    // The edit is tried on a temporary account; if it refuses the key or value, the stored record
    // stays untouched.
    Account current = account();
    if (!current.updateKV(key, value))
        return false;
    AuthRepository::copyFromAccount(*m_userInfo, current);
    return true;
}
