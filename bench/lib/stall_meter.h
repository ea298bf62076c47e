#pragma once

#include <QElapsedTimer>

#include <algorithm>

#include <glib.h>

namespace bench {

// The longest the UI thread went without polling for events: how long it was busy. Timed at the
// event loop's own poll (GLib's, the loop Qt runs on this platform), which the UI thread makes
// anyway; a fast timer would wake that thread many times and charge its own ticks to the side
// measured. One at a time.
class StallMeter
{
public:
    StallMeter()
    {
        s_clock.start();
        s_returned = -1;
        s_longest = 0;
        s_polls = 0;
        m_context = g_main_context_default();
        s_poll = g_main_context_get_poll_func(m_context);
        g_main_context_set_poll_func(m_context, timedPoll);
    }
    ~StallMeter() { g_main_context_set_poll_func(m_context, s_poll); }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;
    qint64 longestMs() const { return s_longest / 1000000; }
    // The longest so far, the stretch since the last poll included.
    double longestSecondsNow() const
    {
        const qint64 open = s_returned >= 0 ? s_clock.nsecsElapsed() - s_returned : 0;
        return double(std::max(s_longest, open)) / 1e9;
    }
    // Starts a new span of measure: the longest so far is forgotten.
    void restart()
    {
        s_longest = 0;
        s_returned = s_clock.nsecsElapsed();
    }
    // None: the UI thread's loop is not GLib's, so nothing was measured.
    int polls() const { return s_polls; }

private:
    static gint timedPoll(GPollFD *fds, guint count, gint timeout)
    {
        if (s_returned >= 0)
            s_longest = std::max(s_longest, s_clock.nsecsElapsed() - s_returned);
        ++s_polls;
        const gint ready = s_poll(fds, count, timeout);
        s_returned = s_clock.nsecsElapsed();
        return ready;
    }

    GMainContext *m_context = nullptr;
    static inline GPollFunc s_poll = nullptr;
    static inline QElapsedTimer s_clock;
    static inline qint64 s_returned = -1;
    static inline qint64 s_longest = 0;
    static inline int s_polls = 0;
};

}  // namespace bench
