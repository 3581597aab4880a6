/*
 * Drives the Helpers main-loop scheduler with a fake clock and sleep, so every interval can be
 * checked to the millisecond. Each test registers tick or row functions and runs the loop. It then
 * inspects calls, the list of function names with their fake start times. tick ends the run
 * through Helpers::stop once stopAfter ticks have been made. SetUp installs the fake time source
 * and clears registrations before each test, and TearDown removes both, so no test sees another's
 * state.
 */
#include "Helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fake time: every clock read lets 100 microseconds pass, as real polling
// would; sleeping advances the clock by the requested milliseconds.
int64_t fakeMicros = 0;
// Every requested sleep in milliseconds, in order, so a test can bound how long the loop waited.
std::vector<int64_t> sleeps;

int64_t fakeClock() {
    fakeMicros += 100;
    // The result is truncated to milliseconds, so ten reads with no sleep move the returned time
    // by one.
    return fakeMicros / 1000;
}

void fakeSleep(int64_t milliseconds) {
    sleeps.push_back(milliseconds);
    fakeMicros += milliseconds * 1000;
}

void advance(int64_t milliseconds) {
    fakeMicros += milliseconds * 1000;
}

struct Call {
    std::string name;
    int64_t at; // fake milliseconds when the call started
};
std::vector<Call> calls;
// Number of ticks after which tick calls Helpers::stop; SetUp resets it to 1.
int stopAfter = 0;
std::vector<int64_t> durations; // how long the n-th tick takes

void tick() {
    int64_t start = fakeMicros / 1000;
    calls.push_back({"tick", start});
    // This count includes the call just pushed, so n is at least 1 and n - 1 indexes durations
    // from 0.
    size_t n = 0;
    for (const auto& c : calls) {
        n += c.name == "tick";
    }
    // A tick with no duration given takes 5 ms; durations {5, 100} makes the second tick last 100
    // ms and every later one 5 ms.
    advance(n - 1 < durations.size() ? durations[n - 1] : 5);
    if (static_cast<int>(n) >= stopAfter) {
        Helpers::stop();
    }
}

void row() {
    calls.push_back({"row", fakeMicros / 1000});
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeMicros = 1'000'000'000;
        sleeps.clear();
        calls.clear();
        durations.clear();
        // By default the first tick stops the run, unless a test asks for more.
        stopAfter = 1;
        Helpers::clearMainLoopFunctions();
        Helpers::setTimeSource(fakeClock, fakeSleep);
    }
    void TearDown() override {
        Helpers::clearMainLoopFunctions();
        Helpers::setTimeSource(nullptr, nullptr);
    }

    // Start times of the tick calls alone, in call order, with rows dropped.
    std::vector<int64_t> tickStarts() const {
        std::vector<int64_t> starts;
        for (const auto& c : calls) {
            if (c.name == "tick") {
                starts.push_back(c.at);
            }
        }
        return starts;
    }
};

TEST_F(SchedulerTest, FirstPassCallsEveryFunctionOnceInRegistrationOrder) {
    Helpers::registerMainLoopFunction(row, 1.0f);
    Helpers::registerMainLoopFunction(tick, 30.0f);
    Helpers::registerMainLoopFunction(row, 1.0f); // a second, independent entry
    stopAfter = 1;
    Helpers::run();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "row");
    EXPECT_EQ(calls[1].name, "tick");
    EXPECT_EQ(calls[2].name, "row");
}

TEST_F(SchedulerTest, CallsAreStrictlyPastTheIntervalApart) {
    Helpers::registerMainLoopFunction(tick, 30.0f);
    stopAfter = 20;
    Helpers::run();
    auto starts = tickStarts();
    ASSERT_EQ(starts.size(), 20u);
    for (size_t i = 1; i < starts.size(); ++i) {
        // 1000 / 30 is 33.3 ms; with a 5 ms tick and a millisecond clock, the next start lands at
        // 34 ms, the first whole millisecond strictly past the interval.
        EXPECT_EQ(starts[i] - starts[i - 1], 34) << "between tick " << i - 1 << " and " << i;
    }
}

TEST_F(SchedulerTest, LongTickIsFollowedByOneImmediateTickAndNoBurst) {
    Helpers::registerMainLoopFunction(tick, 30.0f);
    // Only the second tick overruns: it takes 100 ms, three times the 33.3 ms period at 30 per
    // second.
    durations = {5, 100, 5, 5, 5};
    stopAfter = 5;
    Helpers::run();
    auto starts = tickStarts();
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[1] - starts[0], 34);
    EXPECT_LE(starts[2] - starts[1], 101); // at once after the 100 ms tick
    EXPECT_EQ(starts[3] - starts[2], 34);  // time base moved to the late call
    EXPECT_EQ(starts[4] - starts[3], 34);
}

TEST_F(SchedulerTest, StopEndsRunAfterTheCurrentPass) {
    Helpers::registerMainLoopFunction(tick, 30.0f);
    Helpers::registerMainLoopFunction(row, 30.0f);
    stopAfter = 3;
    Helpers::run();
    // The row registered after the stopping tick still runs in that pass.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "row");
    EXPECT_EQ(tickStarts().size(), 3u);
}

TEST_F(SchedulerTest, TickAndRowDueTogetherRunTickFirst) {
    Helpers::registerMainLoopFunction(tick, 30.0f);
    Helpers::registerMainLoopFunction(row, 1.0f);
    // 40 ticks at 34 ms span about 1.3 s, which leaves room for the first-pass row and one more a
    // second later.
    stopAfter = 40;
    Helpers::run();
    std::vector<int64_t> rows;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "row") {
            rows.push_back(calls[i].at);
            ASSERT_GT(i, 0u);
            EXPECT_EQ(calls[i - 1].name, "tick");
        }
    }
    ASSERT_GE(rows.size(), 2u);
    // Rows at 1 per second must start more than 1000 ms apart, by the same strictly-past rule the
    // ticks follow.
    EXPECT_GE(rows[1] - rows[0], 1001);
}

TEST_F(SchedulerTest, ClockSteppedBackwardsDoesNotFreezeTheLoop) {
    // Static, so the captureless lambda can reach it.
    static int ticks = 0;
    ticks = 0;
    Helpers::registerMainLoopFunction(
        [] {
            ++ticks;
            if (ticks == 3) {
                advance(-3600 * 1000); // the wall clock jumps back one hour
            }
            if (ticks == 8) {
                Helpers::stop();
            }
        },
        30.0f);
    Helpers::run();
    EXPECT_EQ(ticks, 8);
    // Each sleep must stay within one 33 ms interval, even right after the clock went back an
    // hour.
    for (int64_t s : sleeps) {
        EXPECT_LE(s, 33);
    }
}

} // namespace
