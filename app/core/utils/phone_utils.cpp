/*
 * Masks the middle of phone numbers; other lengths pass unchanged.
 */
#include "core/utils/phone_utils.h"

QString LoginUtils::toDesensitization(const QString &phone)
{
    if (phone.size() != 11)
        return phone;
    return phone.left(3) + QStringLiteral("****") + phone.mid(7);
}
