/*
 * Limits toasts through one process-wide lock time that the show, clock and reset calls share.
 */
#include "widget/loading/flutter_toast_limit.h"

#include "widget/loading/common_toast.h"

#include <QElapsedTimer>

#include <optional>

namespace {

struct LockState
{
    FlutterToastLimit::Clock clock;
    std::optional<qint64> lockedAt;
};

LockState &state()
{
    static LockState s;
    return s;
}

qint64 now()
{
    if (state().clock)
        return state().clock();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

}  // namespace

bool FlutterToastLimit::showToastLock(const QString &message)
{
    const qint64 at = now();
    LockState &s = state();
    // After a toast at 5000 a call at 5999 is dropped and one at 6000 shows; a dropped call leaves
    // lockedAt alone, so it does not extend the lock.
    if (s.lockedAt && at - *s.lockedAt < kLockMs)
        return false;
    s.lockedAt = at;
    CommonToast::show(message);
    return true;
}

void FlutterToastLimit::setClock(Clock clock)
{
    state().clock = std::move(clock);
    // Times from two clocks cannot be compared, so the old lock goes with the old clock.
    state().lockedAt.reset();
}

void FlutterToastLimit::reset()
{
    state().lockedAt.reset();
}
