#pragma once

#include <QtGlobal>

/**
 * The one size from which a transfer on mobile data needs the user's consent: the delegates ask
 * before handing such a file over, and the managers pause or interrupt such transfers when the
 * phone changes to mobile data. 1 GiB, the unit the app shows sizes in ("1.0G"), so a file
 * submitted without a question is never stopped later for its size, and the reverse.
 */
inline constexpr qint64 kMobileDataLargeFileBytes = 1073741824LL;

inline bool needsMobileDataConsent(qint64 bytes)
{
    return bytes >= kMobileDataLargeFileBytes;
}
