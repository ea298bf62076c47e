/*
 * Carries a sign-in request and its answer; a credential the host omitted or sent as null stays
 * unset, distinct from empty text.
 */
#pragma once

#include "bridge/internal/event/base_native_event.h"

#include <optional>

class UserAuthRequest : public BaseNativeEvent
{
public:
    UserAuthRequest();
    int authType = 0;
    std::optional<QString> token;
    std::optional<QString> mobile;
    std::optional<QString> pwd;
    std::optional<QString> areaNo;
};

class UserAuthResponse : public BaseNativeResponse
{
public:
    explicit UserAuthResponse(EventResult result);
};
