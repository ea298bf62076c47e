#pragma once

#include "home_data/entity/system_banner_entity.h"
#include "home_data/entity/system_notice_entity.h"
#include "home_data/internal/http/system_response.h"

#include <http/http_client.h>
#include <http/http_response.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class CancelToken;
class LoginState;

/**
 * The home module's requests to the control server: the paged system notices, the family accounts
 * of equal right, the album service token and its sign-in address, plus the locally built banner
 * list. Failures come back in the answer's code, never as a value that looks like success; a
 * cancelled token ends a request as a cancel. The signed-in session owns one, made for its login
 * state: its requests carry only that state's token and server, and none go out once it has ended.
 * Signed out, instance() answers a client of its own, whose requests go out as the login state
 * stands when they are made, which is no user.
 */
class SystemHttpClient : public QObject
{
public:
    SystemHttpClient() = default;
    explicit SystemHttpClient(LoginState *login) : m_control(HttpClient::control().forLogin(login)) {}

    static constexpr int kPageSize = 20;
    static constexpr int kBannerDelayMs = 300;
    static constexpr int kBannerCount = 5;

    static SystemHttpClient &instance();

    // POST "/nas/system/notice" {"pageNum", "pageSize": 20}. A successful page with "list" gives its
    // notices; one without "list" gives none (the raw data stays in the answer); a wrongly typed
    // notice turns the answer into a failure (-2) naming it.
    QCoro::Task<SystemResponse<QList<SystemNoticeEntity>>> fetchSystemNotices(int pageNum = 1,
                                                                              CancelToken *token = nullptr);
    // GET "/nas/account/getFamilyAccountEqualRight", answered unchanged.
    QCoro::Task<HttpResponse> fetchUsingAccount(CancelToken *token = nullptr);
    // GET "/nas/nubrel/album/getAlbumClassifyToken": on success the access token ("" when the
    // object has none) is stored for the album requests and answered.
    QCoro::Task<SystemResponse<QString>> fetchAiToken(CancelToken *cancelToken = nullptr);
    // GET "/nas/nubrel/getUnifyAccountLoginUrlOfAlbum": on success the address text.
    QCoro::Task<SystemResponse<QString>> fetchAiAccessUrl(CancelToken *token = nullptr);
    // No request: after 300 ms, five banners with no field set.
    QCoro::Task<SystemResponse<QList<SystemBannerEntity>>> fetchSystemBanners();

private:
    HttpClient m_control = HttpClient::control();
};
