#pragma once

#include "Transform.h"

#include <deque>
#include <iostream>
#include <mutex>
#include <string>

// Operator commands: texts pushed from any thread, answered on the main thread
// at the end of every game tick. Answers go to a formatted stream, one flushed
// line at a time, so they stay in order with the DebugPrint lines on the same
// standard output.
class CommandQueue {
public:
    // Thread-safe; the command is the whole text, without a line end.
    static void push(std::string command);
    // Takes the most recently pushed command (newest first); false, with
    // `command` unchanged, when nothing is pending.
    static bool pop(std::string& command);

    // Byte rate as text with the largest fitting binary unit, e.g. "2.44141KB".
    // The flag has no effect.
    static std::string writeOutBandwidth(float bytesPerSecond, bool);

    // Runs one command. `players` and `projectiles` are the scene-graph lists
    // the tick fetched at its start; null lists count as empty.
    static void executeCommand(const std::string& command, const TransformList* players,
                               const TransformList* projectiles, std::ostream& out = std::cout);
    // Runs every pending command, newest first, until the queue is empty.
    static void executeCommands(const TransformList* players, const TransformList* projectiles,
                                std::ostream& out = std::cout);

private:
    static std::deque<std::string> buf; // pending commands, oldest at the front
    static std::mutex mutex;            // guards buf
};
