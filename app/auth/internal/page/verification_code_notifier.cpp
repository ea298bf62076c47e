/*
 * Requests a verification code and runs the countdown that blocks the next request. The countdown
 * starts before the answer arrives, so a second call in the meantime returns at once, and a
 * failure stops it so the user can retry.
 */
#include "auth/internal/page/verification_code_notifier.h"

#include <account/auth_manager.h>
#include <widget/loading/common_toast.h>

namespace {
// Shared by all notifiers; a new value takes effect at the next startCountDown().
int s_tickMs = 1000;
}

void VerificationCodeNotifier::setTickIntervalMs(int ms)
{
    s_tickMs = ms;
}

VerificationCodeNotifier::VerificationCodeNotifier(LoginState *login, QString mobile, QObject *parent)
    : QObject(parent), m_login(login), m_mobile(std::move(mobile))
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Tick 1 leaves 59 and tick 59 leaves 1; tick 60 restores 60 and ends the count, so 0 is
        // never shown.
        ++m_ticks;
        if (m_ticks >= kTotalSeconds) {
            m_remaining = kTotalSeconds;
            cancelTimer();
            return;
        }
        --m_remaining;
        emit changed();
    });
}

QCoro::Task<void> VerificationCodeNotifier::requestVerifyCode()
{
    if (m_counting)
        co_return;
    QPointer<VerificationCodeNotifier> self(this);
    m_firstRequest = false;
    startCountDown();
    const bool sent = co_await AuthManager::fetchVerificationCode(m_login, m_mobile, m_requests.token());
    if (!self)
        co_return;
    if (sent) {
        CommonToast::show(QStringLiteral("验证码已发送"));
    } else {
        cancelTimer();
        CommonToast::show(QStringLiteral("验证码获取失败，请稍后再试"));
    }
}

void VerificationCodeNotifier::startCountDown()
{
    m_timer.stop();
    m_counting = true;
    m_remaining = kTotalSeconds;
    m_ticks = 0;
    emit changed();
    m_timer.start(s_tickMs);
}

void VerificationCodeNotifier::cancelTimer()
{
    m_timer.stop();
    m_counting = false;
    emit changed();
}
