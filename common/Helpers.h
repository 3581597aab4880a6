#pragma once

#include <cstdint>

// Fixed-rate scheduler that owns the main thread after start-up.
class Helpers {
public:
    using MainLoopFunction = void (*)();
    using ClockFunction = int64_t (*)();     // milliseconds
    using SleepFunction = void (*)(int64_t); // sleeps the given milliseconds

    // Appends a function to be called `rate` times per second.
    static void registerMainLoopFunction(MainLoopFunction function, float rate);

    // Calls every registered function when it is due, sleeping in between.
    // Returns only after stop() was seen at the end of a pass.
    static void run();

    static void stop();

    // Substitutes the clock and the sleep (tests drive time by hand); null
    // restores the wall clock and the real sleep.
    static void setTimeSource(ClockFunction clock, SleepFunction sleep);

    // Forgets every registration (tests only; the server registers once).
    static void clearMainLoopFunctions();
};
