#pragma once

#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <unistd.h>

namespace bench {

// Processor time of the whole process (every thread), in seconds: what a side cost the machine,
// beside the wall time it took.
inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Processor time of the calling thread, in seconds: a single-threaded side's own cost, which a
// busy machine's waits for a processor do not inflate as they do its wall time.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Processor time, in seconds, of this process's threads that carry the name (a stand-in peer's
// answering threads): taken off a side's time, so the peer's work is not counted as the product's.
inline double threadsCpuSeconds(const char *name)
{
    double total = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        char path[128], comm[64] = {};
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        if (FILE *f = std::fopen(path, "r")) {
            if (!std::fgets(comm, sizeof comm, f))
                comm[0] = 0;
            std::fclose(f);
        }
        comm[std::strcspn(comm, "\n")] = 0;
        if (std::strcmp(comm, name) != 0)
            continue;
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        FILE *f = std::fopen(path, "r");
        if (!f)
            continue;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        // utime and stime are the 14th and 15th fields, counted after the name's closing bracket.
        const char *after = read ? std::strrchr(line, ')') : nullptr;
        unsigned long utime = 0, stime = 0;
        if (after && std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
            total += double(utime + stime) / tick;
    }
    closedir(tasks);
    return total;
}

}  // namespace bench
