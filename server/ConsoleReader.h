#pragma once

#include <istream>

// Producer of operator commands: each line typed on the console becomes one
// command in the CommandQueue, answered after the next game tick.
class ConsoleReader {
public:
    // Reads standard input on a detached thread of its own until end of
    // input, which ends the reader quietly (a server started without a
    // terminal runs on). Call once, from main, before the scheduler starts.
    static void start();

    // Pushes every line of `in` without its line end ("\n" or "\r\n"); an
    // unterminated last line counts. Returns at end of input.
    static void readLines(std::istream& in);
};
