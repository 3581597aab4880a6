/*
 * Checks how Logger turns its per-channel counters of packages, messages and bytes into per-second
 * rates. Logger::add bumps a counter. calcPrS(now) rolls over only once more than 1000 ms have
 * passed since lastCalcTime. It then sets each rate to the count since the last roll-over divided
 * by the elapsed seconds, keeps the totals in the last* arrays and moves lastCalcTime to now.
 * SetUp puts the shared singleton back to zero at kStart before each test, and one test calls add
 * from a second thread during roll-overs.
 */
#include "Logger.h"

#include "Timer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr uint64_t kStart = 1000000; // ms; any fixed clock value will do

// The singleton is shared by every test here: start each one from zero.
class LoggerTest : public testing::Test {
protected:
    void SetUp() override { log->resetForTest(kStart); }

    void expectAllRatesZero() {
        for (int ch = 0; ch < Logger::channelCount; ++ch) {
            EXPECT_EQ(log->packagesPerSecond[ch], 0.0f) << ch;
            EXPECT_EQ(log->messagesPerSecond[ch], 0.0f) << ch;
            EXPECT_EQ(log->bytesPerSecond[ch], 0.0f) << ch;
        }
    }

    // Every test works on the one shared instance, which SetUp has just reset.
    Logger* log = Logger::getInstance();
};

} // namespace

TEST_F(LoggerTest, SingleInstance) {
    EXPECT_EQ(Logger::getInstance(), log);
}

TEST_F(LoggerTest, NoRollOverUntilMoreThanOneSecondHasPassed) {
    Logger::add(log->packages, UDP_SENT, 10);
    Logger::add(log->bytes, TCP_RECEIVED, 500);
    // Exactly 1000 ms still gives no roll-over, because the elapsed time must exceed it.
    for (uint64_t elapsed : {0, 1, 34, 999, 1000}) {
        SCOPED_TRACE(elapsed);
        log->calcPrS(kStart + elapsed);
        EXPECT_EQ(log->lastCalcTime, kStart);
        EXPECT_EQ(log->lastPackages[UDP_SENT], 0u);
        expectAllRatesZero();
    }
    log->calcPrS(kStart + 1001);
    EXPECT_EQ(log->lastCalcTime, kStart + 1001);
    EXPECT_EQ(log->lastPackages[UDP_SENT], 10u);
    EXPECT_GT(log->packagesPerSecond[UDP_SENT], 0.0f);
}

TEST_F(LoggerTest, FiftyOneDatagramsIn1020MsAreFiftyPerSecond) {
    for (int i = 0; i < 51; ++i) {
        Logger::add(log->packages, UDP_SENT, 1);
    }
    log->calcPrS(kStart + 1020);
    // 51 datagrams over 1.02 s is 51 / 1.02 = 50 per second, while other channels and the messages
    // array stay at zero.
    EXPECT_FLOAT_EQ(log->packagesPerSecond[UDP_SENT], 50.0f);
    EXPECT_EQ(log->packagesPerSecond[TCP_SENT], 0.0f);
    EXPECT_EQ(log->packagesPerSecond[UDP_RECEIVED], 0.0f);
    EXPECT_EQ(log->messagesPerSecond[UDP_SENT], 0.0f);
}

// Each array and each channel index is kept apart, and a window counts only its own traffic.
TEST_F(LoggerTest, RatesPerCounterAndChannelOverSuccessiveWindows) {
    struct Amounts {
        LogChannel channel;
        uint64_t packages, messages, bytes;
    };
    const Amounts amounts[] = {
        {TCP_SENT, 2, 6, 1000},
        {TCP_RECEIVED, 4, 8, 3000},
        {UDP_SENT, 10, 20, 5000},
        {UDP_RECEIVED, 12, 14, 7000},
    };
    uint64_t now = kStart;
    // Each window lasts 2000 ms and window w adds w times the base amounts; for UDP_SENT packages
    // in window 2, that is 10 * 2 / 2 = 10 per second.
    for (int window = 1; window <= 3; ++window) {
        SCOPED_TRACE(window);
        for (const Amounts& a : amounts) {
            // Window w carries w times the base amounts over 2000 ms.
            Logger::add(log->packages, a.channel, a.packages * window);
            Logger::add(log->messages, a.channel, a.messages * window);
            Logger::add(log->bytes, a.channel, a.bytes * window);
        }
        now += 2000;
        log->calcPrS(now);
        for (const Amounts& a : amounts) {
            SCOPED_TRACE(a.channel);
            EXPECT_FLOAT_EQ(log->packagesPerSecond[a.channel], a.packages * window / 2.0f);
            EXPECT_FLOAT_EQ(log->messagesPerSecond[a.channel], a.messages * window / 2.0f);
            EXPECT_FLOAT_EQ(log->bytesPerSecond[a.channel], a.bytes * window / 2.0f);
            // The last* totals accumulate across windows: after window 3, each holds 1 + 2 + 3 = 6
            // times its base amount.
            uint64_t total = (window * (window + 1)) / 2;
            EXPECT_EQ(log->lastPackages[a.channel], a.packages * total);
            EXPECT_EQ(log->lastMessages[a.channel], a.messages * total);
            EXPECT_EQ(log->lastBytes[a.channel], a.bytes * total);
            // read returns the running total, which roll-overs leave in place.
            EXPECT_EQ(Logger::read(log->bytes, a.channel), a.bytes * total);
        }
    }
}

TEST_F(LoggerTest, RatesAreZeroBeforeTheFirstRollOver) {
    Logger::add(log->messages, TCP_SENT, 3);
    Logger::add(log->bytes, UDP_RECEIVED, 900);
    // At 500 ms no roll-over has happened, so the rates keep their reset zero while the counter
    // keeps the 3 added messages.
    log->calcPrS(kStart + 500);
    expectAllRatesZero();
    EXPECT_EQ(Logger::read(log->messages, TCP_SENT), 3u);
}

TEST_F(LoggerTest, TickDrivenRollOversAreAtLeast1001MsApart) {
    uint64_t previous = log->lastCalcTime;
    int rollOvers = 0;
    // With ticks 34 ms apart, the first time past 1000 ms is 30 ticks, or 1020 ms. Roll-overs
    // therefore come every 1020 ms, and nine fit in 10 s; the tenth would fall at 10200 ms.
    for (uint64_t now = kStart; now < kStart + 10000; now += 34) {
        // The first window holds 31 datagrams, including the one at kStart, so its rate is 31 /
        // 1.02 ≈ 30.4, still within 1.5 of 29.4.
        Logger::add(log->packages, UDP_SENT, 1);
        log->calcPrS(now);
        if (log->lastCalcTime != previous) {
            uint64_t gap = log->lastCalcTime - previous;
            EXPECT_GE(gap, 1001u);
            EXPECT_LE(gap, 1034u);
            // one datagram per tick: about 1000 / 34 per second
            EXPECT_NEAR(log->packagesPerSecond[UDP_SENT], 1000.0f / 34.0f, 1.5f);
            previous = log->lastCalcTime;
            ++rollOvers;
        }
    }
    EXPECT_EQ(rollOvers, 9);
}

TEST_F(LoggerTest, NoArgumentRollOverReadsTheWallClock) {
    // The start lies 5000 ms before the real clock, so calcPrS() sees at least 5 s elapsed, and
    // 10000 bytes give at most 2000 per second.
    log->resetForTest(Timer::getCurrentTime() - 5000);
    Logger::add(log->bytes, TCP_SENT, 10000);
    uint64_t before = Timer::getCurrentTime();
    log->calcPrS();
    EXPECT_GE(log->lastCalcTime, before);
    EXPECT_LE(log->lastCalcTime, Timer::getCurrentTime());
    // A floor of 1500 allows up to about 6.7 s elapsed, which is 1.7 s of slack for a slow run.
    EXPECT_GT(log->bytesPerSecond[TCP_SENT], 1500.0f);
    EXPECT_LE(log->bytesPerSecond[TCP_SENT], 2000.0f);
}

// The I/O thread adds to the received counters while the main thread rolls them over.
TEST_F(LoggerTest, ReceivedCountersLoseNothingWhileRolledOver) {
    constexpr uint64_t kAdds = 200000;
    std::thread io([this] {
        for (uint64_t i = 0; i < kAdds; ++i) {
            Logger::add(log->packages, UDP_RECEIVED, 1);
            Logger::add(log->bytes, UDP_RECEIVED, 3);
        }
    });
    uint64_t now = kStart;
    double counted = 0;
    // The main thread rolls over 200 times, 1001 ms of fake time apart, while the I/O thread may
    // still be adding.
    for (int i = 0; i < 200; ++i) {
        now += 1001;
        log->calcPrS(now);
        // Multiplying a rate by its 1.001 s window gives back that window's count, so the sum over
        // all windows should recover every add.
        counted += log->packagesPerSecond[UDP_RECEIVED] * 1001.0 / 1000.0;
    }
    io.join();
    // One more roll-over after join picks up the adds made since the last one.
    now += 1001;
    log->calcPrS(now);
    counted += log->packagesPerSecond[UDP_RECEIVED] * 1001.0 / 1000.0;

    EXPECT_EQ(Logger::read(log->packages, UDP_RECEIVED), kAdds);
    EXPECT_EQ(Logger::read(log->bytes, UDP_RECEIVED), 3 * kAdds);
    EXPECT_EQ(log->lastPackages[UDP_RECEIVED], kAdds);
    // The float rates are allowed to drift by 1e-4 of the total, which is 20 packages.
    EXPECT_NEAR(counted, static_cast<double>(kAdds), kAdds * 1e-4);
}
