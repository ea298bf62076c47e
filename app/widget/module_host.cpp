/*
 * Keeps the one unowned host pointer that widgets ask through.
 */
#include "widget/module_host.h"

namespace {
ModuleHost *s_host = nullptr;
}

ModuleHost *ModuleHost::current()
{
    return s_host;
}

void ModuleHost::setCurrent(ModuleHost *host)
{
    s_host = host;
}
