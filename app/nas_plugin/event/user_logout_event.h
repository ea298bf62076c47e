/*
 * Declares the request and response events of a user logout, the response built from an
 * EventResult.
 */
#pragma once

#include "nas_plugin/event/base_native_event.h"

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
