#pragma once

#include "login/model/user_info.h"

#include <QDateTime>

// One entry of the sub-account list.
struct AccountFromServer
{
    std::optional<QString> masterMobile;
    std::optional<QString> mobile;
    std::optional<QString> userNote;
    std::optional<QDateTime> createTime;

    // A map, or a JSON text of a map; anything else reads as an empty entry. A "createTime" that is
    // absent or no number of milliseconds gives the current time.
    static AccountFromServer fromJson(const QVariant &entry);

    bool verifyPass() const;
    std::optional<UserInfo> mapToUserInfo() const;
};
