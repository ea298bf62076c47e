/*
 * Talks to the account servers for sign-in, token refresh, registration, sub-accounts and upload
 * tokens, and sets the app up once a user is in. Password sign-in asks the area service for a
 * drive address, then sends the key and login requests to that address and decodes the answer into
 * an AuthInfo. login() works on an existing LoginState instead: it refreshes a missing access
 * token, marks and saves the sign-in, then runs the set-up steps. Login states and cancel tokens
 * are held through QPointer because either may vanish during a co_await, so they are tested again
 * after waits. Optional work goes through the handler slots of AuthServices, which may be empty.
 */
#include "account/auth_manager.h"

#include "account/auth_services.h"

#include <core/config/config.h>
#include <core/logger/log.h>
#include <core/utils/encrypt_util.h>
#include <http/http_client.h>
#include <login/model/ai_token_info.h>
#include <login/model/auth_info.h>
#include <login/model/area_config.h>
#include <login/model/user_info.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>
#include <protocol/entity/volume_info_entity.h>
#include <protocol/http/file_http_client.h>

namespace {
const QString kAuthManagerTag = QStringLiteral("auth");

// An empty map counts as no map, so an answer of {} is refused like one without an object. Callers
// dereference dataMap() without another test once this has returned true.
bool hasMap(const HttpResponse &response)
{
    const auto map = response.dataMap();
    return map && !map->isEmpty();
}

// A step given a token stops once that token is cancelled or gone; a step given none never stops.
bool stopped(const QPointer<CancelToken> &cancel, bool guarded)
{
    // A QPointer whose token was deleted looks the same as one that was never given, so the caller
    // records `guarded` at its start. With a deleted token guarded is true and cancel is null,
    // which stops the step; with no token guarded is false and the step runs on.
    return guarded && (!cancel || cancel->isCancelled());
}

// Code -4 keeps a cancelled step apart from the -1 of localFailure(). registerAccount hands out
// only this code, so the number alone must tell the two apart.
HttpResponse cancelledAnswer()
{
    return HttpResponse(-4, QStringLiteral("请求取消"));
}

// A slot nobody filled yet: the step is skipped and the log says so.
void notWired(const char *what)
{
    Log::shared().info(kAuthManagerTag, QStringLiteral("%1 skipped: no handler installed").arg(QLatin1String(what)));
}
}  // namespace

// Stands for a request that was not sent because its input was missing, or for a successful answer
// whose content could not be used. Callers then handle it like a failure reported by the server.
HttpResponse AuthManager::localFailure()
{
    return HttpResponse(-1, QStringLiteral("请求失败"));
}

// Three requests run in a fixed order, since each needs the result of the one before: the area
// gives the drive address, that server gives the key, and the key encrypts the password. On
// success data holds an AuthInfo; a failed request's own answer is passed through unchanged.
QCoro::Task<HttpResponse> AuthManager::pwdLogin(QString areaNo, QString mobile, QString password,
                                                QPointer<CancelToken> cancel)
{
    // Must be read before the first co_await: the token can be destroyed during a wait, and a
    // later reading would take that for no token at all.
    const bool guarded = !cancel.isNull();
    HttpResponse area = co_await fetchAreaConfigResponse(areaNo, mobile, cancel);
    // Cancellation is tested before the answer, so a cancelled sign-in reports -4 whatever the
    // request came back with.
    if (stopped(cancel, guarded))
        co_return cancelledAnswer();
    if (!area.isSuccess())
        co_return area;
    // The conversion needs no type test because fetchAreaConfigResponse puts an AreaConfig into
    // every successful answer.
    const QString driveUrl = area.data.value<AreaConfig>().driveUrl;
    // The remaining two requests have no server to go to without this address.
    if (driveUrl.isEmpty())
        co_return localFailure();
    // The key comes from the same server that checks the password below. The login state is left
    // empty because nobody is signed in yet, and it is not read when an address is given.
    const HttpResponse key = co_await fetchKeyCode(mobile, driveUrl, {}, cancel);
    if (stopped(cancel, guarded))
        co_return cancelledAnswer();
    if (!key.isSuccess())
        co_return key;
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), mobile);
    // The key cannot be empty here: fetchKeyCode turns an empty or non-string key into a failure.
    body.insert(QStringLiteral("password"), ZvEncryptUtils::aesEncode(password, key.data.toString()));
    body.insert(QStringLiteral("oauthType"), QStringLiteral("quillet-sdk-Token"));
    HttpResponse answer =
        co_await HttpClient::createIfAbsent(driveUrl).post(QStringLiteral("/nas/user/login"), body, cancel);
    if (stopped(cancel, guarded))
        co_return cancelledAnswer();
    if (!answer.isSuccess())
        co_return answer;
    if (!hasMap(answer))
        co_return localFailure();
    Decoded<AuthInfo> info = AuthInfo::fromJson(*answer.dataMap());
    if (!info.ok())
        co_return localFailure();
    // Address and area are set from the values this sign-in used, replacing anything the answer
    // held for them.
    info.value->driveUrl = driveUrl;
    info.value->areaNo = areaNo;
    // Only data is replaced, from the raw map to the typed record; the server's code and message
    // stay for the caller.
    answer.data = QVariant::fromValue(*info.value);
    co_return answer;
}

// Signs in with the number alone, in two steps: area configuration, then a token from the drive
// server. In production it ends with code 4000 before any request is made.
QCoro::Task<HttpResponse> AuthManager::requestAuthInfoUseMockMobile(QString areaNo, QString mobile,
                                                                    QPointer<CancelToken> cancel)
{
    // Anyone who knows a mobile number could sign in as its owner: only the test servers allow it.
    if (Config::isProduction())
        co_return HttpResponse(4000, QStringLiteral("密码不能为空"));
    const bool guarded = !cancel.isNull();
    const HttpResponse area = co_await fetchAreaConfigResponse(areaNo, mobile, cancel);
    if (stopped(cancel, guarded))
        co_return cancelledAnswer();
    if (!area.isSuccess())
        co_return area;
    if (!area.data.canConvert<AreaConfig>())
        co_return localFailure();
    HttpResponse answer = co_await requestAuthInfoByMobile(area.data.value<AreaConfig>().driveUrl, mobile, cancel);
    if (stopped(cancel, guarded))
        co_return cancelledAnswer();
    if (!answer.isSuccess())
        co_return answer;
    // requestAuthInfoByMobile returns a successful answer without an object undecoded, so success
    // alone does not prove that data holds an AuthInfo.
    if (!answer.data.canConvert<AuthInfo>())
        co_return localFailure();
    const AuthInfo given = answer.data.value<AuthInfo>();
    // A fresh record is filled instead of passing on the decoded one. Only the access token and
    // drive address come from the server, the number and area come from the caller, and other
    // members, such as the refresh token, keep their defaults.
    AuthInfo info;
    info.mobile = mobile;
    info.accessToken = given.accessToken;
    info.driveUrl = given.driveUrl;
    info.areaNo = areaNo;
    answer.data = QVariant::fromValue(info);
    co_return answer;
}

QCoro::Task<HttpResponse> AuthManager::requestAuthInfoByMobile(QString baseUrl, QString mobile,
                                                               QPointer<CancelToken> cancel)
{
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), mobile);
    HttpResponse answer =
        co_await HttpClient::createIfAbsent(baseUrl).post(QStringLiteral("/nas/sdk/internal/token"), body, cancel);
    // Failures and successful answers without an object fall through as they are, so a caller must
    // test the type of data. An object that cannot be decoded becomes a local failure.
    if (answer.isSuccess() && hasMap(answer)) {
        Decoded<AuthInfo> info = AuthInfo::fromJson(*answer.dataMap());
        if (!info.ok())
            co_return localFailure();
        answer.data = QVariant::fromValue(*info.value);
    }
    co_return answer;
}

// Exchanges an authorisation code for an AuthInfo. A missing or empty code, or a missing type,
// fails before anything is sent.
QCoro::Task<HttpResponse> AuthManager::requestAuth(std::optional<QString> token, std::optional<int> type,
                                                   QPointer<CancelToken> cancel)
{
    if (!token || token->isEmpty() || !type)
        co_return localFailure();
    // Type 1 is sent as "smartHome" and 2 as "cloudApp"; another number, such as 3, goes out with
    // an empty appType.
    const QString appType = *type == 1   ? QStringLiteral("smartHome")
                            : *type == 2 ? QStringLiteral("cloudApp")
                                         : QString();
    FormData form;
    form.add(QStringLiteral("authCode"), *token);
    form.add(QStringLiteral("appType"), appType);
    HttpResponse answer = co_await requestOAuth(form, cancel);
    if (!answer.isSuccess())
        co_return answer;
    if (!hasMap(answer))
        co_return localFailure();
    Decoded<AuthInfo> info = AuthInfo::fromJson(*answer.dataMap());
    if (!info.ok())
        co_return localFailure();
    answer.data = QVariant::fromValue(*info.value);
    co_return answer;
}

// Shared by requestAuth and refreshAccessToken; the form's fields, authCode or refreshToken, tell
// the two uses apart. Production and the other environments differ in both client and path, so the
// two must be changed together.
QCoro::Task<HttpResponse> AuthManager::requestOAuth(FormData form, QPointer<CancelToken> cancel)
{
    if (Config::isProduction())
        co_return co_await HttpClient::lbs().postForm(QStringLiteral("/nas/lbs/smarthome/oauth/token"), form, cancel);
    co_return co_await HttpClient::oauth().postForm(QStringLiteral("/nas/smarthome/oauth/token"), form, cancel);
}

// An empty token, a failed request and an unusable answer all give nullopt, so the caller learns
// that there is no new token but not why.
QCoro::Task<std::optional<AuthInfo>> AuthManager::refreshAccessToken(QString refreshToken, QString mobile,
                                                                     QPointer<CancelToken> cancel)
{
    if (refreshToken.isEmpty())
        co_return std::nullopt;
    FormData form;
    form.add(QStringLiteral("refreshToken"), refreshToken);
    form.add(QStringLiteral("mobile"), mobile);
    // An area not known yet is sent as an empty string, so the field is present in the form either
    // way.
    form.add(QStringLiteral("areaNo"), AreaLbsManager::instance().areaNo.value_or(QString()));
    const HttpResponse answer = co_await requestOAuth(form, cancel);
    if (!answer.isSuccess() || !hasMap(answer))
        co_return std::nullopt;
    co_return AuthInfo::fromJson(*answer.dataMap()).value;
}

// The configuration is read from the "config" member of the answer's object. Both sign-in paths
// start here, and on success data holds an AreaConfig they can rely on.
QCoro::Task<HttpResponse> AuthManager::fetchAreaConfigResponse(QString areaNo, QString mobile,
                                                               QPointer<CancelToken> cancel)
{
    FormData form;
    form.add(QStringLiteral("mobile"), mobile);
    form.add(QStringLiteral("areaNo"), areaNo);
    HttpResponse answer = co_await HttpClient::lbs().postForm(QStringLiteral("/nas/lbs/info"), form, cancel);
    if (!answer.isSuccess())
        co_return answer;
    if (!hasMap(answer))
        co_return localFailure();
    // A configuration that lacks a required member is a malformed answer, not a sign-in.
    Decoded<AreaConfig> config = AreaConfig::fromJson(answer.dataMap()->value(QStringLiteral("config")).toMap());
    if (!config.ok()) {
        Log::shared().info(kAuthManagerTag, QStringLiteral("area config malformed: ") + config.error);
        // Code -2 separates a malformed configuration from the -1 given when the answer has no
        // object at all.
        co_return HttpResponse(-2, QStringLiteral("服务器异常"));
    }
    answer.data = QVariant::fromValue(*config.value);
    co_return answer;
}

// Asks for the status of the state's user and returns it as an int in data. A state that is
// already gone fails at once, because the number is read from it.
QCoro::Task<HttpResponse> AuthManager::fetchUserStatus(QPointer<LoginState> state, QPointer<CancelToken> cancel)
{
    if (!state)
        co_return localFailure();
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), state->signedInMobile());
    HttpClient client = HttpClient::control().forLogin(state.data());
    HttpResponse answer = co_await client.post(QStringLiteral("/nas/user/status"), body, cancel);
    if (!answer.isSuccess())
        co_return answer;
    const int type = answer.data.typeId();
    // A whole number may arrive as a floating-point value, so 2.0 passes because it equals its
    // integer form, while 2.5 does not. Strings and booleans are refused by their type, although
    // QVariant could convert them.
    const bool integral = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                          type == QMetaType::ULongLong ||
                          (type == QMetaType::Double && answer.data.toDouble() == double(answer.data.toLongLong()));
    if (!integral)
        co_return localFailure();
    // The accepted number types are reduced to int, so callers have one type to read.
    answer.data = answer.data.toInt();
    co_return answer;
}

// Also runs the AI upload token step, and waits for it before returning the user's data. That
// step's outcome is not looked at: only a cancellation during it discards the data already
// received.
QCoro::Task<std::optional<ForwardInfo>> AuthManager::fetchUserInfo(QPointer<LoginState> state,
                                                                   QPointer<CancelToken> cancel)
{
    const bool guarded = !cancel.isNull();
    HttpClient client = HttpClient::control().forLogin(state.data());
    const HttpResponse answer = co_await client.post(QStringLiteral("nas/user/info"), QVariantMap(), cancel);
    if (stopped(cancel, guarded) || !answer.isSuccess() || !hasMap(answer))
        co_return std::nullopt;
    // The handler is copied into a local that lasts through the wait, so replacing the slot
    // meanwhile does not affect the running call.
    if (auto fetch = AuthServices::instance().fetchAiUploadToken)
        co_await fetch(state, cancel);
    if (stopped(cancel, guarded))
        co_return std::nullopt;
    co_return ForwardInfo::fromJson(*answer.dataMap()).value;
}

QCoro::Task<HttpResponse> AuthManager::fetchKeyCode(QString mobile, std::optional<QString> driveURL,
                                                    QPointer<LoginState> login, QPointer<CancelToken> cancel)
{
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), mobile);
    // With a drive address the request goes to that server, as in a password sign-in. Without one
    // it goes through the control client bound to `login`, as in the registrations.
    HttpClient client = driveURL ? HttpClient::createIfAbsent(*driveURL) : HttpClient::control().forLogin(login.data());
    const HttpResponse answer = co_await client.post(QStringLiteral("nas/user/key"), body, cancel);
    if (!answer.isSuccess())
        co_return answer;
    // Callers encrypt a password with this value, so an answer marked successful but lacking a
    // usable key must count as a failure.
    if (answer.data.typeId() != QMetaType::QString || answer.data.toString().isEmpty())
        co_return HttpResponse(-1, QStringLiteral("Server error"));
    co_return answer;
}

// Returns true only when an access token was there or could be refreshed, nothing was cancelled
// and the state still exists at the end. The set-up reports no result, so a failed user info
// request does not turn the sign-in into a failure.
QCoro::Task<bool> AuthManager::login(QPointer<LoginState> state, QPointer<CancelToken> cancel)
{
    const bool guarded = !cancel.isNull();
    if (!state)
        co_return false;
    if (state->accessToken().isEmpty()) {
        const auto &info = state->authInfo();
        // The refresh token is copied out here, before the wait, because the state that owns it
        // may be destroyed during the request.
        const QString refresh = info && info->refreshToken ? *info->refreshToken : QString();
        if (!refresh.isEmpty()) {
            const QString mobile = state->signedInMobile();
            const std::optional<AuthInfo> refreshed = co_await refreshAccessToken(refresh, mobile, cancel);
            if (stopped(cancel, guarded) || !state)
                co_return false;
            // Held to what the token stage keeps of a refresh: an access token that could not go
            // out in a request head is no sign-in, an unfit refresh token keeps the current one.
            if (refreshed) {
                const std::optional<AuthInfo> kept = AuthInfo::refreshedOver(*refreshed, state->authInfo());
                if (kept)
                    state->setAuthInfo(kept);
                else
                    Log::shared().warning(
                        kAuthManagerTag, QStringLiteral("token refresh answer refused: an access token unfit to send"));
            }
        }
    }
    // One test covers the ways to end up without a token: no refresh token stored, a failed
    // refresh, or a refreshed token that was refused above.
    if (state->accessToken().isEmpty() || stopped(cancel, guarded))
        co_return false;
    // Must come before setupAfterLogin: setupSmb drops its settings when isLogin() is false.
    state->setLogin(true);
    co_await AuthRepository::instance().save(state->signedInMobile());
    if (stopped(cancel, guarded) || !state)
        co_return false;
    co_await setupAfterLogin(state, cancel);
    co_return !stopped(cancel, guarded) && state;
}

// Runs the steps that need a signed-in user. Empty handler slots are logged and passed over, so a
// missing one does not hold up the rest.
QCoro::Task<void> AuthManager::setupAfterLogin(QPointer<LoginState> state, QPointer<CancelToken> cancel)
{
    const bool guarded = !cancel.isNull();
    AuthServices &services = AuthServices::instance();
    if (services.crashReportUser)
        services.crashReportUser(AreaLbsManager::instance().areaNo, state ? state->signedInMobile() : QString());
    else
        notWired("crash report user");
    const std::optional<ForwardInfo> forward = co_await fetchUserInfo(state, cancel);
    // A logout or a newer sign-in owns the login state now.
    if (stopped(cancel, guarded) || !state)
        co_return;
    if (forward) {
        state->setUserInfo(forward->user);
        // Started without waiting, so a slow volume request does not delay the sign-in. It must
        // follow setUserInfo, because setupSmb returns at once when the state has no user info.
        unownedStart(setupSmb(state, cancel));
        state->setTransferServerUrl(forward->forwardUrl);
        if (services.updateNasHost)
            unownedStart(services.updateNasHost(forward->forwardUrl));
        else
            notWired("video proxy nas host");
    }
    // Sits outside the block above, so it also runs when the user info request failed. It is
    // awaited, so login() finishes after it; an unknown control address is passed as an empty
    // string.
    if (services.updateNasBaseURL)
        co_await services.updateNasBaseURL(state->controlServerUrl().value_or(QString()));
    else
        notWired("video proxy base address");
}

// Builds the SMB settings from the user's decrypted password and the volume's host and share name.
// It runs beside the rest of the sign-in, so it tests the state again after each wait.
QCoro::Task<void> AuthManager::setupSmb(QPointer<LoginState> state, QPointer<CancelToken> cancel)
{
    const bool guarded = !cancel.isNull();
    if (!state)
        co_return;
    // Taken as a copy, since the decryption below is awaited and the state may be destroyed
    // meanwhile.
    std::optional<UserInfo> user = state->userInfo();
    if (!user)
        co_return;
    // Remembered to recognise the user after the waits. If the state holds another number by then,
    // the settings are dropped, so one user's password is not stored for another.
    const QString mobile = state->signedInMobile();
    const QString pwd = co_await user->decryptedPwd(mobile, Config::passwordKeySuffix());
    if (!state)
        co_return;
    const std::optional<VolumeInfoEntity> volume = co_await getVolumeInfo(state);
    // Without volume information the settings stored earlier stay untouched.
    if (!volume || stopped(cancel, guarded))
        co_return;
    // The same user may have signed out while the volume was asked for: their state is gone then.
    if (!state || !state->isLogin() || state->signedInMobile() != mobile)
        co_return;
    // The values are matched by position: host, user name, password, share name. Swapping two of
    // these strings would still compile.
    SignInSmbSettings settings{volume->host().value_or(QString()), mobile, pwd,
                               volume->sharename().value_or(QString())};
    // The file addresses read the login state's copy; the SMB state listener keeps its own.
    state->setSmbConnectConf(SMBConnectConf{settings.host, settings.username, settings.pwd, settings.sharename});
    if (auto set = AuthServices::instance().smbSetConnectConf) {
        Log::shared().info(kAuthManagerTag, QStringLiteral("smbClient set smbConf"));
        co_await set(settings, state);
    } else {
        notWired("smb settings");
    }
}

QCoro::Task<std::optional<VolumeInfoEntity>> AuthManager::getVolumeInfo(QPointer<LoginState> state)
{
    // The user the set-up is for, not whoever is signed in when it runs.
    FileHttpClient files(state.data());
    // Awaited here rather than handing the inner task on, so that `files` stays alive until the
    // request has finished.
    co_return co_await files.getVolumeInfo();
}

// The stored login is cleared before the SMB handler is awaited, so a slow handler does not keep
// the user signed in. The result is true whether or not a handler is installed.
QCoro::Task<bool> AuthManager::logout()
{
    Log::shared().info(kAuthManagerTag, QStringLiteral("invoke logout"));
    AuthRepository &repo = AuthRepository::instance();
    repo.setLogin(false);
    repo.clear();
    if (auto smbLogout = AuthServices::instance().smbLogout)
        co_await smbLogout();
    else
        notWired("smb logout");
    co_return true;
}

// Two steps: fetch a key for the new number, then register with the password encrypted by it. Only
// a code is returned, which may come from either step, or is -4 after a cancellation during the
// first.
QCoro::Task<int> AuthManager::registerAccount(QPointer<LoginState> login, QString mobile, QString password,
                                              QString code, QPointer<CancelToken> cancel)
{
    const bool guarded = !cancel.isNull();
    const HttpResponse key = co_await fetchKeyCode(mobile, std::nullopt, login, cancel);
    if (stopped(cancel, guarded))
        co_return cancelledAnswer().code;
    if (!key.isSuccess())
        co_return key.code;
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), mobile);
    body.insert(QStringLiteral("password"), ZvEncryptUtils::aesEncode(password, key.data.toString()));
    body.insert(QStringLiteral("code"), code);
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse answer = co_await client.post(QStringLiteral("nas/user/register"), body, cancel.data());
    co_return answer.code;
}

QCoro::Task<bool> AuthManager::fetchVerificationCode(QPointer<LoginState> login, QString mobile,
                                                     QPointer<CancelToken> cancel)
{
    // Without a number the result is false and no request is made.
    if (mobile.isEmpty())
        co_return false;
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), mobile);
    body.insert(QStringLiteral("purpose"), 2);
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse answer =
        co_await client.post(QStringLiteral("nas/user/send_register_code"), body, cancel.data());
    co_return answer.isSuccess();
}

QCoro::Task<HttpResponse> AuthManager::fetchSubAccounts(QPointer<LoginState> login)
{
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse answer = co_await client.get(QStringLiteral("/nas/account/getSubAccount"));
    if (!answer.isSuccess())
        co_return answer;
    // A new response takes over code and message, with the parsed list as data. Failures were
    // returned above as received, so data holds a list only on success.
    HttpResponse out(answer.code, answer.message);
    out.data = QVariant::fromValue(UserInfo::parseListFromJson(answer.data, true));
    co_return out;
}

QCoro::Task<HttpResponse> AuthManager::registerSubAccount(QPointer<LoginState> login, QString mobile,
                                                          std::optional<int> preCapacity, QString password,
                                                          std::optional<QString> userNote, QString code)
{
    // The key is asked for with the new sub-account's number, while the request itself goes out
    // under `login`.
    const HttpResponse key = co_await fetchKeyCode(mobile, std::nullopt, login);
    if (!key.isSuccess())
        co_return key;
    QVariantMap body;
    body.insert(QStringLiteral("mobile"), mobile);
    body.insert(QStringLiteral("password"), ZvEncryptUtils::aesEncode(password, key.data.toString()));
    // The note and the capacity are left out of the body when not given. A capacity of 0 is still
    // a given value and is sent as 0.
    if (userNote)
        body.insert(QStringLiteral("userNote"), *userNote);
    body.insert(QStringLiteral("code"), code);
    if (preCapacity)
        body.insert(QStringLiteral("preCapacity"), *preCapacity);
    HttpClient client = HttpClient::control().forLogin(login.data());
    co_return co_await client.post(QStringLiteral("/nas/account/addSubAccount"), body);
}

QCoro::Task<HttpResponse> AuthManager::requestCreateCode(QPointer<LoginState> login, QString mobile,
                                                         QPointer<CancelToken> cancel)
{
    QVariantMap query;
    query.insert(QStringLiteral("mobile"), mobile);
    HttpClient client = HttpClient::control().forLogin(login.data());
    co_return co_await client.get(QStringLiteral("/nas/account/getVerifyCode"), query, cancel.data());
}

QCoro::Task<HttpResponse> AuthManager::fetchResidueCapacity(QPointer<LoginState> login, QPointer<CancelToken> cancel)
{
    HttpClient client = HttpClient::control().forLogin(login.data());
    // The answer is handed over undecoded, so reading the figure and handling a failure are left
    // to the caller.
    co_return co_await client.get(QStringLiteral("/nas/account/getResidueCapacity"), {}, cancel.data());
}

// Only asks the server. The local controller is dropped separately, through
// AccountGetController::removeSubAccount.
QCoro::Task<HttpResponse> AuthManager::deleteSubAccount(QPointer<LoginState> login, QString mobile)
{
    FormData form;
    form.add(QStringLiteral("mobile"), mobile);
    HttpClient client = HttpClient::control().forLogin(login.data());
    co_return co_await client.postForm(QStringLiteral("/nas/account/deleteSubAccount"), form);
}

// Uses the same path as renaming a sub-account in updateUserName; the fields in the body tell the
// two changes apart.
QCoro::Task<HttpResponse> AuthManager::updateAccountCapacity(QPointer<LoginState> login, int preCapacity,
                                                             QString mobile)
{
    QVariantMap body;
    body.insert(QStringLiteral("preCapacity"), preCapacity);
    body.insert(QStringLiteral("mobile"), mobile);
    HttpClient client = HttpClient::control().forLogin(login.data());
    co_return co_await client.post(QStringLiteral("/nas/account/editSubAccount"), body);
}

QCoro::Task<HttpResponse> AuthManager::updateUserName(QPointer<LoginState> login, QString userName,
                                                      std::optional<QString> mobile)
{
    QVariantMap body;
    body.insert(QStringLiteral("userName"), userName);
    HttpClient client = HttpClient::control().forLogin(login.data());
    // Without a number the signed-in user's own name is changed. With one, the sub-account of that
    // number is edited, and the same text is sent as both userName and userNote.
    if (!mobile)
        co_return co_await client.post(QStringLiteral("/nas/account/editUserInfo"), body);
    body.insert(QStringLiteral("mobile"), *mobile);
    body.insert(QStringLiteral("userNote"), userName);
    co_return co_await client.post(QStringLiteral("/nas/account/editSubAccount"), body);
}

QCoro::Task<std::optional<QString>> AuthManager::getFileOperationToken(QString path, int uploadType,
                                                                       QPointer<LoginState> login)
{
    if (!login)
        co_return std::nullopt;
    FormData form;
    form.add(QStringLiteral("pathFileName"), path);
    form.add(QStringLiteral("uploadType"), uploadType);
    const HttpResponse answer = co_await HttpClient::control()
                                    .forLogin(login.data())
                                    .postForm(QStringLiteral("nas/user/upload/userInfo"), form);
    // The token is expected as a plain string; any other type is treated like a failed request and
    // gives nullopt.
    if (!answer.isSuccess() || answer.data.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.data.toString();
}

// Returns the whole answer, so the caller can see the error code that getFileOperationToken
// reduces to nullopt. The upload type is fixed at 0 here.
QCoro::Task<HttpResponse> AuthManager::getFileOperationTokenResponse(QString path, QPointer<LoginState> login)
{
    FormData form;
    form.add(QStringLiteral("pathFileName"), path);
    form.add(QStringLiteral("uploadType"), 0);
    // A gone state is refused at the client: nothing goes out with whoever is signed in by then.
    HttpClient client = HttpClient::control().forLogin(login.data());
    co_return co_await client.postForm(QStringLiteral("nas/user/upload/userInfo"), form);
}

QCoro::Task<bool> AuthManager::sendTokenCode(QPointer<LoginState> login)
{
    if (!login || login->ended())
        co_return false;
    // The flag lives in the login state, so the code is sent once per sign-in and later calls
    // succeed without a request.
    if (login->tokenCodeSent())
        co_return true;
    auto ask = AuthServices::instance().requestTokenCode;
    if (!ask)
        co_return false;
    const std::optional<QString> code = co_await ask();
    if (!code || code->isEmpty())
        co_return false;
    QVariantMap body;
    body.insert(QStringLiteral("tokenCode"), *code);
    HttpClient client = HttpClient::control().forLogin(login.data());
    const HttpResponse answer = co_await client.post(QStringLiteral("/nas/nubrel/smartHome/authTokenCode"), body);
    // Accepted for the user it was sent for, never whoever signed in meanwhile.
    if (!answer.isSuccess() || !login || login->ended())
        co_return false;
    // Set only after the server accepted the code, so a failed attempt leaves the next call free
    // to try again.
    login->setTokenCodeSent(true);
    co_return true;
}

QCoro::Task<void> AuthManager::getAiUploadToken(QPointer<LoginState> into, QPointer<CancelToken> cancel)
{
    const bool guarded = !cancel.isNull();
    // The request carries the state's token and goes to its server, or none goes out.
    HttpClient client = HttpClient::control().forLogin(into.data());
    // The token is stored with the user the request went out for, never whoever is current by then.
    const QPointer<LoginState> target = client.login();
    const HttpResponse answer =
        co_await client.get(QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken"), QVariantMap(), cancel);
    Log::shared().info(kAuthManagerTag, QStringLiteral("获取到相册token"));
    if (!answer.isSuccess() || stopped(cancel, guarded))
        co_return;
    const auto map = answer.dataMap();
    // An answer without an object leaves the stored token as it was.
    if (!map)
        co_return;
    // An object without a token yields an empty string, which is stored over the previous token.
    // An answer with no object at all has already returned above and changes nothing.
    const QString token = AiTokenInfo::fromJson(*map).accessToken.value_or(QString());
    if (target && !target->ended())
        target->setAiAccessToken(token);
}
