#pragma once

// A page with inner navigation levels (folders within the page). The route observer asks it to
// step back one inner level when the host requests a back step.
class RoutePageMx
{
public:
    virtual ~RoutePageMx() = default;
    virtual void execPop() = 0;
};
