/*
 * Sends the home module's requests through one control client and turns most answers into typed
 * data. The decoding requests share a path: await the answer, hand a failed one back as it came,
 * then read its data. Data of the wrong shape replaces the answer with code -2, while a notice
 * page without a list stays successful and merely has no data. The token request also stores its
 * result in the login state it began with. Banners use no network and are only delayed.
 */
#include "home_data/http/system_http_client.h"

#include "home_data/entity/h_print.h"

#include <core/json/safety_json.h>
#include <http/http_client.h>
#include <login/local/session_slot.h>
#include <login/model/ai_token_info.h>
#include <login/repository/auth_repository.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

SystemHttpClient &SystemHttpClient::instance()
{
    // Looked up on each call because the session can change, so callers should ask again rather
    // than keep the reference across a sign-in or sign-out.
    if (SystemHttpClient *session = SessionSlot<SystemHttpClient>::current())
        return *session;
    static SystemHttpClient signedOut;
    return signedOut;
}

QCoro::Task<SystemResponse<QList<SystemNoticeEntity>>> SystemHttpClient::fetchSystemNotices(int pageNum,
                                                                                            CancelToken *token)
{
    QVariantMap body;
    body.insert(QStringLiteral("pageNum"), pageNum);
    body.insert(QStringLiteral("pageSize"), kPageSize);
    SystemResponse<QList<SystemNoticeEntity>> answer;
    answer.response = co_await m_control.post(QStringLiteral("/nas/system/notice"), body, token);
    if (!answer.response.isSuccess())
        co_return answer;
    const std::optional<QVariantMap> map = safetyParseMap(answer.response.data);
    // The data stays unset, so SystemResponse::isSuccess() is false although the inner response
    // succeeded. A caller that accepts a page without a list must test the response itself.
    if (!map || !map->contains(QStringLiteral("list")))
        co_return answer;
    Decoded<QList<SystemNoticeEntity>> notices = SystemNoticeEntity::parseFrom(map->value(QStringLiteral("list")));
    if (!notices.ok()) {
        hPrint(QStringLiteral("system notices undecodable: ") + notices.error);
        // The whole answer is replaced, so the raw page is gone and only the decoder's error text
        // remains.
        answer.response = HttpResponse(-2, notices.error);
        co_return answer;
    }
    answer.data = std::move(notices.value);
    co_return answer;
}

QCoro::Task<HttpResponse> SystemHttpClient::fetchUsingAccount(CancelToken *token)
{
    co_return co_await m_control.get(QStringLiteral("/nas/account/getFamilyAccountEqualRight"), QVariantMap(), token);
}

QCoro::Task<SystemResponse<QString>> SystemHttpClient::fetchAiToken(CancelToken *cancelToken)
{
    SystemResponse<QString> answer;
    // The token is that user's, also when another one has signed in by the time it arrives.
    const QPointer<LoginState> into = m_control.login();
    answer.response =
        co_await m_control.get(QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken"), QVariantMap(), cancelToken);
    if (!answer.response.isSuccess())
        co_return answer;
    const std::optional<QVariantMap> map = safetyParseMap(answer.response.data);
    if (!map) {
        answer.response = HttpResponse(-2, QStringLiteral("album token answer carries no object"));
        co_return answer;
    }
    // An object without a token gives an empty text and still counts as a success; callers have to
    // test for emptiness themselves.
    const QString token = AiTokenInfo::fromJson(*map).accessToken.value_or(QString());
    // The pointer is null if the login state was destroyed during the wait, and ended() covers one
    // that still exists but is over. In both cases nothing is stored, yet the token is still
    // answered.
    if (into && !into->ended())
        into->setAiAccessToken(token);
    answer.data = token;
    co_return answer;
}

QCoro::Task<SystemResponse<QString>> SystemHttpClient::fetchAiAccessUrl(CancelToken *token)
{
    SystemResponse<QString> answer;
    answer.response =
        co_await m_control.get(QStringLiteral("/nas/nubrel/getUnifyAccountLoginUrlOfAlbum"), QVariantMap(), token);
    if (!answer.response.isSuccess())
        co_return answer;
    const QVariant &data = answer.response.data;
    // A missing, numeric or object answer has another type id and fails like an empty text, so
    // data never holds an empty address.
    if (data.typeId() != QMetaType::QString || data.toString().isEmpty()) {
        answer.response = HttpResponse(-2, QStringLiteral("album sign-in answer carries no address"));
        co_return answer;
    }
    answer.data = data.toString();
    co_return answer;
}

QCoro::Task<SystemResponse<QList<SystemBannerEntity>>> SystemHttpClient::fetchSystemBanners()
{
    // A coarse timer may fire a little early; the answer must never come sooner.
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // The time left is worked out anew for each round: a timer that fires after 298 ms is started
    // again for the remaining 2.
    while (clock.elapsed() < kBannerDelayMs) {
        timer.start(int(kBannerDelayMs - clock.elapsed()));
        co_await timer;
    }
    SystemResponse<QList<SystemBannerEntity>> answer;
    answer.response = HttpResponse(200, QStringLiteral("请求成功"));
    answer.data = QList<SystemBannerEntity>(kBannerCount);
    co_return answer;
}
