/*
 * Lets static callers raise a message as the requested() signal of one shared object.
 */
#include "common/utils/toast_notice.h"

ToastNotice &ToastNotice::instance()
{
    static ToastNotice *notice = new ToastNotice();
    return *notice;
}

void ToastNotice::show(const QString &message)
{
    emit instance().requested(message);
}
