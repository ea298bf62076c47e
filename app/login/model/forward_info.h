#pragma once

#include "login/model/user_info.h"

// The answer of the user information request: the transfer server's address and the user record.
struct ForwardInfo
{
    QString forwardUrl;
    UserInfo user;

    // Both keys are required; "user" must be an object.
    static Decoded<ForwardInfo> fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
};
