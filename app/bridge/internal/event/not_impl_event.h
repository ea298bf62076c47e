#pragma once

#include "bridge/internal/event/base_native_event.h"

// A host request the module does not handle; keeps the received method name.
class NotImplEventRequest : public BaseNativeEvent
{
public:
    explicit NotImplEventRequest(QString method);
};

class NotImplEventResponse : public BaseNativeResponse
{
public:
    explicit NotImplEventResponse(QString method);
};
