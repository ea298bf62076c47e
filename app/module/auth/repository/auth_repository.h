#pragma once

#include "module/auth/model/auth_info.h"

#include <QString>

#include <optional>

/**
 * The process-wide login state: the token pair and server addresses of the sign-in answer, the
 * user status, the host's authorisation type and a few flags and tokens. Single-threaded (UI loop).
 */
class AuthRepository
{
public:
    static AuthRepository &instance();

    std::optional<QString> lastLoginMobile;
    std::optional<int> authType;
    std::optional<QString> transferServerUrl;
    std::optional<int> userStatus; // 0 unavailable, 1 needs activation, 3 active, 5 suspended, 6 moving, 7 cancelled
    bool tokenCodeSent = false;
    bool isLogin = false;
    std::optional<QString> aiAccessToken;

    const std::optional<AuthInfo> &authInfo() const { return m_authInfo; }
    // Also sets the area holder's area number.
    void setAuthInfo(std::optional<AuthInfo> info);

    QString accessToken() const;
    std::optional<QString> controlServerUrl() const;
    void setAiAccessToken(std::optional<QString> token) { aiAccessToken = std::move(token); }

    void clear();

private:
    AuthRepository() = default;
    std::optional<AuthInfo> m_authInfo;
};
