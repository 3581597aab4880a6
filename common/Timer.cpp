/*
 * Wall-clock milliseconds from gettimeofday drive both the per-instance step timer and a
 * process-wide synced clock, which is kept as an offset from local time.
 */
#include "Timer.h"

#include <sys/time.h>

uint32_t Timer::clock = 0;
uint32_t Timer::syncTime = 0;
bool Timer::isSynced = false;

Timer::Timer() : previousTime(getCurrentTime() / 1000.0) {}

uint64_t Timer::getCurrentTime() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    int64_t micros = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    return static_cast<uint64_t>(micros / 1000);
}

double Timer::getTimeDiff() {
    double now = getCurrentTime() / 1000.0;
    double diff = now - previousTime;
    previousTime = now;
    return diff;
}

void Timer::sync_clock(unsigned int value) {
    syncTime = static_cast<uint32_t>(getCurrentTime());
    clock = value;
}

uint32_t Timer::getCurSyncedTime() {
    // Example: sync_clock(5000) at local time 1000, then a read at local time 1250, gives 5000 -
    // 1000 + 1250 = 5250. Unsigned wrap keeps the sum right.
    return clock - syncTime + static_cast<uint32_t>(getCurrentTime());
}
