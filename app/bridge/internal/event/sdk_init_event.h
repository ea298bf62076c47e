/*
 * Carries the host's app key in and the outcome of initialization back, both as sdk_init.
 */
#pragma once

#include "bridge/internal/event/base_native_event.h"

class SDKInitRequest : public BaseNativeEvent
{
public:
    explicit SDKInitRequest(QString appkey);
    QString appkey;
};

class SDKInitResponse : public BaseNativeResponse
{
public:
    explicit SDKInitResponse(EventResult result);
};
