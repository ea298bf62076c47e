#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

/**
 * The model of the code button: asks the account service for an activation code and counts 60
 * seconds down before the next one may be asked. A refused request stops the countdown at once; a
 * request still under way when the notifier goes is cancelled.
 * changed() follows every change of the counting flag, the seconds or the first-request flag.
 */
class LoginState;

class VerificationCodeNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTotalSeconds = 60;

    // login: the sign-in the code is asked for.
    VerificationCodeNotifier(LoginState *login, QString mobile, QObject *parent = nullptr);

    bool isFirstRequest() const { return m_firstRequest; }
    bool isCounting() const { return m_counting; }
    int remainingSeconds() const { return m_remaining; }

    QCoro::Task<void> requestVerifyCode();

    // The length of one tick (tests shorten it).
    static void setTickIntervalMs(int ms);

signals:
    void changed();

private:
    void startCountDown();
    void cancelTimer();

    QPointer<LoginState> m_login;
    QString m_mobile;
    bool m_firstRequest = true;
    bool m_counting = false;
    int m_remaining = kTotalSeconds;
    int m_ticks = 0;
    QTimer m_timer;
    RequestScope m_requests;
};
