#include "module/auth/account/auth_services.h"

#include "module/auth/account/auth_manager.h"

#include "common/file/vistrel.h"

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
    // The proxy's own channel: it learns the NAS host and the control server in every build.
    updateNasHost = [](QString host) -> QCoro::Task<void> { co_await Vistrel::updateNasHost(std::move(host)); };
    updateNasBaseURL = [](QString baseUrl) -> QCoro::Task<void> {
        co_await Vistrel::updateNasBaseURL(std::move(baseUrl));
    };
    requestTokenCode = nullptr;
    fetchAiUploadToken = [](QPointer<CancelToken> cancel) { return AuthManager::getAiUploadToken(cancel); };
}
