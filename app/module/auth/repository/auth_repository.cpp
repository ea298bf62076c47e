/*
 * Holds the sign-in answer and derives the access token and control-server address from it.
 * setAuthInfo() and clear() also update AreaLbsManager, so both change together.
 */
#include "module/auth/repository/auth_repository.h"

#include "module/auth/repository/area_lbs_manager.h"

AuthRepository &AuthRepository::instance()
{
    static AuthRepository repository;
    return repository;
}

void AuthRepository::setAuthInfo(std::optional<AuthInfo> info)
{
    m_authInfo = std::move(info);
    // Reads the member because info has been moved from; clearing the answer clears the area
    // number too.
    AreaLbsManager::instance().areaNo = m_authInfo ? m_authInfo->areaNo : std::nullopt;
}

QString AuthRepository::accessToken() const
{
    return m_authInfo && m_authInfo->accessToken ? *m_authInfo->accessToken : QString();
}

std::optional<QString> AuthRepository::controlServerUrl() const
{
    // The address of the sign-in answer wins; the area configuration is only the fallback.
    if (m_authInfo && m_authInfo->driveUrl)
        return m_authInfo->driveUrl;
    const auto &config = AreaLbsManager::instance().config;
    if (config)
        return config->driveUrl();
    return std::nullopt;
}

void AuthRepository::clear()
{
    authType.reset();
    transferServerUrl = QString();
    setAuthInfo(std::nullopt);
    AreaLbsManager::instance().reset();
}
