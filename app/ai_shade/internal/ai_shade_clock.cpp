/*
 * Provides the real clock behind the give-up countdown: each start makes its own single-shot
 * QTimer, which the caller owns through the returned pointer.
 */
#include "ai_shade/internal/ai_shade_clock.h"

#include <QTimer>

namespace {
class AIShadeSystemClock : public AIShadeClock
{
public:
    std::unique_ptr<QObject> startOneShot(std::chrono::milliseconds after, std::function<void()> fired) override
    {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // The timer is its own context object, so deleting it also ends the connection.
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fired));
        timer->start(after);
        return timer;
    }
};
}  // namespace

AIShadeClock &AIShadeClock::system()
{
    static AIShadeSystemClock clock;
    return clock;
}
