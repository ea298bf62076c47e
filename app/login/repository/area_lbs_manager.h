#pragma once

#include "login/model/area_config.h"

#include <optional>

// The process-wide holder of the user's area number and its area configuration.
class AreaLbsManager
{
public:
    static AreaLbsManager &instance();

    std::optional<AreaConfig> config;
    std::optional<QString> areaNo;

    bool isChongqing() const { return areaNo && *areaNo == QLatin1String("500000"); }
    void reset();

private:
    AreaLbsManager() = default;
};
