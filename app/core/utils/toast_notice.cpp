/*
 * Relays short messages through one shared object that is created on first use.
 */
#include "core/utils/toast_notice.h"

ToastNotice &ToastNotice::instance()
{
    static ToastNotice *notice = new ToastNotice();
    return *notice;
}

void ToastNotice::show(const QString &message, int durationMs)
{
    emit instance().requested(message, durationMs);
}
