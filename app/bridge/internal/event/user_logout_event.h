/*
 * Models the logout exchange, whose request carries nothing beyond its method name.
 */
#pragma once

#include "bridge/internal/event/base_native_event.h"

class UserLogoutRequest : public BaseNativeEvent
{
public:
    UserLogoutRequest();
};

class UserLogoutResponse : public BaseNativeResponse
{
public:
    explicit UserLogoutResponse(EventResult result);
};
