#pragma once

#include <login/model/account_flags.h>

#include <QString>

#include <optional>

/**
 * Whether the signed-in user has agreed that the module may read the camera's cloud recordings.
 * The flag lives in the preferences store under a key of the user and the area, so an agreement
 * never carries over to another account on the same phone. The page passes the signed-in account;
 * without a mobile there is no agreement and none can be recorded. Agreeing sends nothing to any
 * server.
 */
class CloudReviewAgreement
{
public:
    static constexpr const char *kKeyPrefix = "has_user_agree_with_halvo_protocol";

    // The preferences key of the account; none when it has no mobile (nobody signed in).
    static std::optional<QString> key(const AccountFlags &account);
    static bool agreed(const AccountFlags &account);
    // True when the flag was written.
    static bool recordAgreement(const AccountFlags &account);
};
