#pragma once

#include "bridge/internal/event/base_native_event.h"

// The handshake: passed as the listen arguments of the receiver channel, never as a call.
class ConnectEventResponse : public BaseNativeResponse
{
public:
    explicit ConnectEventResponse(EventResult result);
};
