#pragma once

#include <sched.h>

namespace bench {

// The processors of a virtual machine need not run at one speed: here some took 1.8 times as long
// for the same rows, on both sides alike, and which ones changed from minute to minute. Where the
// project works on a thread of its own and the floor on the calling one, each would be timed on
// whichever processor its thread landed on. Called first in main, before any thread exists (those
// made later inherit it), it holds the process to the processor it started on.
inline void holdToOneProcessor()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
}

}  // namespace bench
