#pragma once

#include <QtGlobal>

/**
 * The sizes of the mobile-data policy. From kMobileDataLargeFileBytes (1 GiB, the unit the app
 * shows sizes in: "1.0G") a transfer on mobile data needs the user's consent before it is handed
 * over, and an upload strictly larger is paused when the phone changes to mobile data. A download
 * strictly larger than kMobileDataInterruptBytes (decimal, not 1 GiB) is interrupted then, and an
 * upload paused by the network that is strictly larger counts as a large interrupted one.
 */
inline constexpr qint64 kMobileDataLargeFileBytes = 1073741824LL;
inline constexpr qint64 kMobileDataInterruptBytes = 1000000000LL;

inline bool needsMobileDataConsent(qint64 bytes)
{
    return bytes >= kMobileDataLargeFileBytes;
}
