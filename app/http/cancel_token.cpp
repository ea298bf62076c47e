/*
 * Keeps the first cancellation with its reason and announces it once by signal.
 */
#include "http/cancel_token.h"

CancelToken::CancelToken(QObject *parent) : QObject(parent) {}

void CancelToken::cancel(const QString &reason)
{
    if (m_cancelled)
        return;
    // Set before the signal goes out, so a slot that calls cancel() again returns at once.
    m_cancelled = true;
    m_reason = reason;
    emit cancelled(reason);
}
