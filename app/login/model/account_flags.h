#pragma once

#include <QString>

#include <functional>

/**
 * What view models need to know of the signed-in account, handed to them by whoever makes them, so
 * they never read the login state themselves. The default is nobody signed in: neither a
 * sub-account nor suspended, no mobile and no area.
 */
struct AccountFlags
{
    bool isSub = false;
    // The user status is suspended (5).
    bool suspended = false;
    // The signed-in mobile; empty when none is known.
    QString mobile;
    // The user's area number; empty when none is known.
    QString areaNo;

    bool operator==(const AccountFlags &) const = default;
};

// Answers the account's current flags each time it is asked: a status the server reports while a
// page is open is seen at the next use.
using AccountFlagsSource = std::function<AccountFlags()>;
