#pragma once

#include "bridge/internal/event/base_native_event.h"

#include <optional>

// The route the host wants opened first, with its arguments taken unchanged.
class InitRouteRequest : public BaseNativeEvent
{
public:
    InitRouteRequest();
    std::optional<QString> path;
    QVariant arguments;
};

class InitRouteResponse : public BaseNativeResponse
{
public:
    explicit InitRouteResponse(EventResult result);
};
