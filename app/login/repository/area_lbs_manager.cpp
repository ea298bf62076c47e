/*
 * Keeps one area number and configuration for the process, created on first use and emptied
 * together at logout.
 */
#include "login/repository/area_lbs_manager.h"

AreaLbsManager &AreaLbsManager::instance()
{
    static AreaLbsManager manager;
    return manager;
}

void AreaLbsManager::reset()
{
    config.reset();
    areaNo.reset();
}
