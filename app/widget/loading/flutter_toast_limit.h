#pragma once

#include <QString>

#include <functional>

/**
 * A toast that is dropped while another one shown through this lock less than kLockMs ago still
 * holds it, so a burst of the same outcome shows one toast. The clock is injectable: tests move
 * it instead of waiting.
 */
class FlutterToastLimit
{
public:
    static constexpr qint64 kLockMs = 1000;
    using Clock = std::function<qint64()>;  // milliseconds, monotonic

    // True when the toast was shown.
    static bool showToastLock(const QString &message);
    // None restores the steady clock.
    static void setClock(Clock clock);
    // Frees the lock at once (a test's fresh start).
    static void reset();
};
