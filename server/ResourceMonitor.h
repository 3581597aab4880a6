#pragma once

#include <ctime>
#include <functional>
#include <string>

// Measures the server process itself: CPU percentage since the previous
// reading and virtual memory size. Main thread only (measurement rows).
class ResourceMonitor {
public:
    // Process CPU time in seconds; false when the system cannot tell.
    using UsageSource = std::function<bool(float& userSeconds, float& systemSeconds)>;
    using ClockSource = std::function<std::time_t()>; // calendar seconds

    static ResourceMonitor* getInstance();

    // Tests build their own instance with a fake stat file, clock or CPU
    // usage; empty arguments mean the real ones. The first CPU reading
    // measures from construction: the baseline is the construction time with
    // the CPU seconds used by then.
    explicit ResourceMonitor(std::string statPath = "/proc/self/stat", ClockSource clock = {},
                             UsageSource usage = {});

    // CPU percentage of all threads since the previous reading that moved the
    // baseline; the last value again within the same calendar second or when
    // the system cannot tell. Can exceed 100 with several busy threads.
    short GetCPUusage();

    // Virtual memory size in bytes; the last value read when the stat file
    // cannot be read or parsed.
    unsigned long GetMemoryUsage();

private:
    struct Sample {
        std::time_t time;    // calendar seconds
        float userSeconds;   // process user CPU time at `time`
        float systemSeconds; // process system CPU time at `time`
    };

    static bool readProcessUsage(float& userSeconds, float& systemSeconds);
    static bool parseVirtualSize(const std::string& statLine, unsigned long& bytes);

    short cpuUsage = 0;
    unsigned long memoryUsage = 0; // bytes
    Sample lastSample;

    std::string statPath;
    ClockSource clock;
    UsageSource usage;
};
