#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

/**
 * The clock of the colouring give-up timer. The system clock counts on a real one-shot timer;
 * tests install a clock they move by hand, so no test waits for the limit.
 */
class AIShadeClock
{
public:
    virtual ~AIShadeClock() = default;
    // Starts a one-shot countdown that calls fired on the UI loop; destroying the handle stops it.
    virtual std::unique_ptr<QObject> startOneShot(std::chrono::milliseconds after, std::function<void()> fired) = 0;

    static AIShadeClock &system();
};
