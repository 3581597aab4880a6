#pragma once

#include <cstdint>

// The one time source of the system: wall-clock milliseconds, per-tick time
// steps, and the 32-bit millisecond timestamp of replicated messages.
class Timer {
public:
    Timer();

    // Milliseconds since the Unix epoch (wall clock, not monotonic).
    static uint64_t getCurrentTime();

    // Seconds since the previous call (or since construction).
    double getTimeDiff();

    // Offsets the synced clock so that it reads `value` now.
    static void sync_clock(unsigned int value);

    // Synced milliseconds; wraps modulo 2^32 (about every 49.7 days).
    static uint32_t getCurSyncedTime();

private:
    double previousTime; // seconds since the epoch at millisecond resolution

    static uint32_t clock;    // clock value given to the last sync_clock
    static uint32_t syncTime; // low 32 bits of local milliseconds at that call
    static bool isSynced;
};
