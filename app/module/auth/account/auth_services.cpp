#include "module/auth/account/auth_services.h"

#include "module/auth/account/auth_manager.h"

AuthServices &AuthServices::instance()
{
    static AuthServices services;
    return services;
}

AuthServices::AuthServices()
{
    reset();
}

void AuthServices::reset()
{
    crashReportUser = nullptr;
    smbSetConnectConf = nullptr;
    smbLogout = nullptr;
    updateNasHost = nullptr;
    updateNasBaseURL = nullptr;
    requestTokenCode = nullptr;
    fetchAiUploadToken = [] { return AuthManager::getAiUploadToken(); };
}
