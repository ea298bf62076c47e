#pragma once

#include <QString>

#include <optional>

/**
 * Whether the signed-in user has agreed that the module may read the camera's cloud recordings.
 * The flag lives in the preferences store under a key of the user and the area, so an agreement
 * never carries over to another account on the same phone. Without a signed-in user there is no
 * agreement and none can be recorded. Agreeing sends nothing to any server.
 */
class CloudReviewAgreement
{
public:
    static constexpr const char *kKeyPrefix = "has_user_agree_with_halvo_protocol";

    // The preferences key of the signed-in user; none when nobody is signed in.
    static std::optional<QString> key();
    static bool agreed();
    // True when the flag was written.
    static bool recordAgreement();
};
