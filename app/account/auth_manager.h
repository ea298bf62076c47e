#pragma once

#include <http/cancel_token.h>
#include <http/http_response.h>
#include <http/http_types.h>
#include <login/model/auth_info.h>
#include <login/model/forward_info.h>
#include <login/repository/login_state.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class VolumeInfoEntity;

/**
 * The client of the account service: sign-in (password, mobile number alone, host code), token
 * refresh, the area configuration, the user status and information, the password key, the set-up
 * after login and the logout; then activation, codes, sub-accounts, capacities, file-operation
 * tokens and the assistant token code. Keeps no state: the login writes the sign-in's own login
 * state; the other operations read and write the current one (AuthRepository) and AreaLbsManager. No operation throws;
 * failures come back as HttpResponse codes, none or false. A success answer lacking what the operation needs is a local
 * failure (-1 "请求失败"; -1 "Server error" for a key that is no text). Passwords leave only AES-encrypted under the
 * key the service handed out for that mobile.
 *
 * The steps of a sign-in take the sign-in's cancel token: cancelling it aborts their requests, and
 * a step that finds it cancelled (or gone) after a wait stops without writing anything. A null
 * token never stops anything.
 */
class AuthManager
{
public:
    // Data on success: an AuthInfo.
    static QCoro::Task<HttpResponse> pwdLogin(QString areaNo, QString mobile, QString password,
                                              QPointer<CancelToken> cancel = {});
    // Refused with 4000 in production: a sign-in without a password is for the test servers only.
    static QCoro::Task<HttpResponse> requestAuthInfoUseMockMobile(QString areaNo, QString mobile,
                                                                  QPointer<CancelToken> cancel = {});
    static QCoro::Task<HttpResponse> requestAuthInfoByMobile(QString baseUrl, QString mobile,
                                                             QPointer<CancelToken> cancel = {});
    static QCoro::Task<HttpResponse> requestAuth(std::optional<QString> token, std::optional<int> type,
                                                 QPointer<CancelToken> cancel = {});
    static QCoro::Task<HttpResponse> requestOAuth(FormData form, QPointer<CancelToken> cancel = {});
    // mobile: the user the refresh token was given to.
    static QCoro::Task<std::optional<AuthInfo>> refreshAccessToken(QString refreshToken, QString mobile,
                                                                   QPointer<CancelToken> cancel = {});
    // Data on success: an AreaConfig (not stored here).
    static QCoro::Task<HttpResponse> fetchAreaConfigResponse(QString areaNo, QString mobile,
                                                             QPointer<CancelToken> cancel = {});
    // Data on success: the status as an int. Asked for the user of `state`, with its token; a local
    // failure once that state has gone.
    static QCoro::Task<HttpResponse> fetchUserStatus(QPointer<LoginState> state, QPointer<CancelToken> cancel = {});
    // Asked for the user of `state` (nothing goes out once it has gone); the album token goes there too.
    static QCoro::Task<std::optional<ForwardInfo>> fetchUserInfo(QPointer<LoginState> state,
                                                                 QPointer<CancelToken> cancel = {});
    // Data on success: the key text. Asked at the sign-in's server, else at `login`'s control server.
    static QCoro::Task<HttpResponse> fetchKeyCode(QString mobile, std::optional<QString> driveURL,
                                                  QPointer<LoginState> login, QPointer<CancelToken> cancel = {});

    // Sets up the sign-in's login state; false (and nothing set up) without an access token or
    // once that state is gone. False too when the token is cancelled meanwhile: nothing is
    // written after that.
    static QCoro::Task<bool> login(QPointer<LoginState> state, QPointer<CancelToken> cancel = {});
    static QCoro::Task<void> setupAfterLogin(QPointer<LoginState> state, QPointer<CancelToken> cancel = {});
    static QCoro::Task<void> setupSmb(QPointer<LoginState> state, QPointer<CancelToken> cancel = {});
    // The volume as the given user's NAS answers it (none once that user's state is gone).
    static QCoro::Task<std::optional<VolumeInfoEntity>> getVolumeInfo(QPointer<LoginState> state);
    // Ends the signed-in state locally; sends nothing to the server. Always true.
    static QCoro::Task<bool> logout();

    // Every operation below is made for the login state it is given: the request carries that
    // state's token and goes to its server, and nothing goes out once that state has gone or ended.

    // The activation of the account being signed in (`login` is the sign-in's state).
    // The code of the decisive answer (the key request's when that fails); -4 once cancelled.
    // The page's steps below take its cancel token like the sign-in's.
    static QCoro::Task<int> registerAccount(QPointer<LoginState> login, QString mobile, QString password, QString code,
                                            QPointer<CancelToken> cancel = {});
    static QCoro::Task<bool> fetchVerificationCode(QPointer<LoginState> login, QString mobile,
                                                   QPointer<CancelToken> cancel = {});
    // Data on success: a QList<UserInfo>.
    static QCoro::Task<HttpResponse> fetchSubAccounts(QPointer<LoginState> login);
    static QCoro::Task<HttpResponse> registerSubAccount(QPointer<LoginState> login, QString mobile,
                                                        std::optional<int> preCapacity, QString password,
                                                        std::optional<QString> userNote, QString code);
    static QCoro::Task<HttpResponse> requestCreateCode(QPointer<LoginState> login, QString mobile,
                                                       QPointer<CancelToken> cancel = {});
    static QCoro::Task<HttpResponse> fetchResidueCapacity(QPointer<LoginState> login,
                                                          QPointer<CancelToken> cancel = {});
    static QCoro::Task<HttpResponse> deleteSubAccount(QPointer<LoginState> login, QString mobile);
    static QCoro::Task<HttpResponse> updateAccountCapacity(QPointer<LoginState> login, int preCapacity, QString mobile);
    static QCoro::Task<HttpResponse> updateUserName(QPointer<LoginState> login, QString userName,
                                                    std::optional<QString> mobile = std::nullopt);
    // uploadType 0 upload, 1 download or read; none on failure. Asks anew every time.
    // Asked with the token of `login`; none once that login state has gone.
    static QCoro::Task<std::optional<QString>> getFileOperationToken(QString path, int uploadType,
                                                                     QPointer<LoginState> login);
    // The upload token answer as it came, asked with the token of `login` (refused once it has gone).
    static QCoro::Task<HttpResponse> getFileOperationTokenResponse(QString path, QPointer<LoginState> login);
    // True once the server accepted the host's token code for `login`'s user; the flag is theirs
    // and lasts until their logout.
    static QCoro::Task<bool> sendTokenCode(QPointer<LoginState> login);
    // The album token request for the given login state; stores the token there when the server
    // gives one and the state has not ended.
    static QCoro::Task<void> getAiUploadToken(QPointer<LoginState> into, QPointer<CancelToken> cancel = {});

    // The failure of an answer that claimed success without what was needed.
    static HttpResponse localFailure();
};
