#pragma once

#include "http/http_response.h"
#include "http/http_types.h"

#include <QObject>
#include <QPointer>
#include <QString>

/**
 * Reacts to every answer that is not a success: logs it with its address (never its query),
 * records the user status the account codes carry (934 suspended 5, 937 moved 6, 907 cancelled 7)
 * on the login state the request was made for and announces the account codes through its
 * signals, so that the layers above can end the session and tell the user without HTTP knowing
 * about them. An account code answered to a user whose state has since ended is only logged: it
 * must not end the next user's session. The service error (940) is announced whoever asked. An expired login (1010)
 * is announced once for the access token it holds, however many answers say so. Every signal is emitted
 * synchronously inside handler(), after the status is recorded. Never fails the request.
 */
class HttpExceptionHandler : public QObject
{
    Q_OBJECT
public:
    static HttpExceptionHandler &instance();

    static void handler(const HttpResponse &response, const RequestOptions &options);

signals:
    void loginExpired();      // 1010
    void serviceFailed();     // 940
    void accountSuspended();  // 934
    void accountMoved();      // 937
    void accountCancelled();  // 907

private:
    HttpExceptionHandler() = default;

    // The login last announced expired, and the access token it held then.
    QPointer<LoginState> m_expiredLogin;
    QString m_expiredToken;
};
