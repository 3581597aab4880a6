#include "Helpers.h"

#include "Timer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <limits>
#include <vector>

namespace {

struct mainLoopFunctionStruct {
    Helpers::MainLoopFunction function;
    float rate;       // calls per second
    int64_t nextCall; // milliseconds after which the function is due
};

std::vector<mainLoopFunctionStruct> mainLoopFunctionsList;
// Atomic so that stop() may come from any thread.
std::atomic<bool> done{false};

int64_t wallClock() {
    return static_cast<int64_t>(Timer::getCurrentTime());
}

void realSleep(int64_t milliseconds) {
    boost::this_thread::sleep(boost::posix_time::microseconds(milliseconds * 1000));
}

Helpers::ClockFunction currentClock = wallClock;
Helpers::SleepFunction currentSleep = realSleep;

int64_t intervalOf(const mainLoopFunctionStruct& entry) {
    return static_cast<int64_t>((1.0 / entry.rate) * 1000.0);
}

} // namespace

void Helpers::registerMainLoopFunction(MainLoopFunction function, float rate) {
    mainLoopFunctionsList.push_back({function, rate, 0});
}

void Helpers::run() {
    done = false;
    for (;;) {
        int64_t next = std::numeric_limits<int64_t>::max();
        if (mainLoopFunctionsList.empty()) {
            // Nothing to call: poll gently instead of spinning a core.
            currentSleep(1);
            if (done) {
                return;
            }
            continue;
        }
        int64_t shortestInterval = std::numeric_limits<int64_t>::max();
        for (auto& entry : mainLoopFunctionsList) {
            int64_t interval = intervalOf(entry);
            if (interval < shortestInterval) {
                shortestInterval = interval;
            }
            int64_t now = currentClock();
            // The second test catches a wall clock stepped backwards: the due
            // time can then lie further ahead than one interval, which would
            // otherwise freeze the function until the clock caught up.
            if (now > entry.nextCall || entry.nextCall - now > interval) {
                entry.function();
                entry.nextCall = now + interval;
            }
            if (entry.nextCall < next) {
                next = entry.nextCall;
            }
        }
        if (next != std::numeric_limits<int64_t>::max()) {
            int64_t wait = next - currentClock();
            if (wait > shortestInterval) {
                wait = shortestInterval;
            }
            if (wait > 0) {
                currentSleep(wait);
            }
        }
        if (done) {
            return;
        }
    }
}

void Helpers::stop() {
    done = true;
}

void Helpers::setTimeSource(ClockFunction clock, SleepFunction sleep) {
    currentClock = clock ? clock : wallClock;
    currentSleep = sleep ? sleep : realSleep;
}

void Helpers::clearMainLoopFunctions() {
    mainLoopFunctionsList.clear();
}
