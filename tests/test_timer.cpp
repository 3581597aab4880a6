#include "Timer.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <thread>

TEST(Timer, CurrentTimeIsWallClockMilliseconds) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    uint64_t expected = static_cast<uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    uint64_t now = Timer::getCurrentTime();
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 50u);
}

TEST(Timer, TimeDiffIsWholeMillisecondsInSeconds) {
    Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(34));
    double diff = timer.getTimeDiff();
    EXPECT_GE(diff, 0.034 - 1e-6);
    EXPECT_LT(diff, 0.5);
    double millis = diff * 1000.0;
    // Epoch seconds in a double keep about 0.2 microseconds of precision.
    EXPECT_NEAR(millis, static_cast<double>(static_cast<int64_t>(millis + 0.5)), 1e-3);
    // Back-to-back calls almost always fall in the same millisecond.
    int zeros = 0;
    for (int i = 0; i < 100; ++i) {
        zeros += timer.getTimeDiff() == 0.0;
    }
    EXPECT_GT(zeros, 0);
}

// Runs first in its process when ctest runs each test alone: no sync yet.
TEST(Timer, SyncedTimeIsLow32BitsOfTheClockWithoutSync) {
    uint32_t before = static_cast<uint32_t>(Timer::getCurrentTime());
    uint32_t synced = Timer::getCurSyncedTime();
    uint32_t after = static_cast<uint32_t>(Timer::getCurrentTime());
    EXPECT_LE(static_cast<uint32_t>(synced - before), static_cast<uint32_t>(after - before));
}

TEST(Timer, SyncedTimeWrapsPastTheTopOfThe32BitRange) {
    Timer::sync_clock(0xFFFFFFF0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    uint32_t synced = Timer::getCurSyncedTime();
    EXPECT_GE(synced, 20u); // 0xFFFFFFF0 + at least 40 ms wraps past zero
    EXPECT_LT(synced, 1000u);
    Timer::sync_clock(5000);
    uint32_t later = Timer::getCurSyncedTime();
    EXPECT_GE(later, 5000u);
    EXPECT_LT(later, 5050u);
}
