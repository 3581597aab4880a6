#pragma once

#include <chrono>
#include <cstdio>

// Producer of operator commands: each line typed on the console becomes one
// command in the CommandQueue, answered after the next game tick.
class ConsoleReader {
public:
    // Reads standard input on a detached thread of its own until end of
    // input, which ends the reader quietly (a server started without a
    // terminal runs on). Call once, from main, before the scheduler starts.
    static void start();

    // Pushes every line of `in` without its line end ("\n" or "\r\n"); an
    // unterminated last line counts. Returns at end of input or on a read
    // error, except the one a background job gets from its terminal: then it
    // waits `retryPause` and reads again, so the console works once the job
    // is brought to the foreground.
    static void readLines(std::FILE* in,
                          std::chrono::milliseconds retryPause = std::chrono::seconds(1));
};
