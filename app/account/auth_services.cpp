/*
 * Keeps the process-wide set of slots, built at the first instance() call, and fills in the
 * defaults; the constructor runs reset(), so a new instance and an emptied one start alike.
 */
#include "account/auth_services.h"

#include "account/auth_manager.h"

#include <http/file/vistrel.h>

AuthServices &AuthServices::instance()
{
    static AuthServices services;
    return services;
}

AuthServices::AuthServices()
{
    reset();
}

namespace {
QCoro::Task<void> tellProxyNasHost(QString host)
{
    // Taken by value, so the coroutine's frame owns the text across the wait.
    co_await Vistrel::updateNasHost(std::move(host));
}

QCoro::Task<void> tellProxyNasBaseUrl(QString baseUrl)
{
    co_await Vistrel::updateNasBaseURL(std::move(baseUrl));
}
}  // namespace

void AuthServices::reset()
{
    crashReportUser = nullptr;
    smbSetConnectConf = nullptr;
    smbLogout = nullptr;
    // The proxy's own channel: it learns the NAS host and the control server in every build.
    updateNasHost = tellProxyNasHost;
    updateNasBaseURL = tellProxyNasBaseUrl;
    requestTokenCode = nullptr;
    fetchAiUploadToken = [](QPointer<LoginState> into, QPointer<CancelToken> cancel) {
        return AuthManager::getAiUploadToken(into, cancel);
    };
}
