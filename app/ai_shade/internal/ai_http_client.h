#pragma once

#include <http/http_client.h>
#include <http/http_response.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

class CancelToken;
class LoginState;
class Session;

/**
 * The AI colouring service on the control server. One request, "nas/ai/getSmartImage" with the
 * picture as standard Base64; a success answer's data is the coloured picture, decoded here to
 * its bytes. One made for a login state sends with that state's token only, and nothing once it
 * has ended. The signed-in session has one (made on first use, for its login state); signed out,
 * instance() answers a client of its own, whose request goes out as the login state stands.
 */
class AIHttpClient : public QObject
{
public:
    AIHttpClient() = default;
    explicit AIHttpClient(LoginState *login) : m_ai(HttpClient::ai().forLogin(login)) {}
    explicit AIHttpClient(Session &session);

    static AIHttpClient &instance();

    // Success (200 or 206) carries the picture's bytes as data; a success whose data is not
    // Base64 text becomes -1 "请求失败"; any other answer comes back as it is (-4 cancelled,
    // -5 time-out, -6 no connection, the service's own codes).
    QCoro::Task<HttpResponse> getSmartImage(QString base64, CancelToken *cancelToken);

private:
    HttpClient m_ai = HttpClient::ai();
};
