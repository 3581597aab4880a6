#include "ConsoleReader.h"

#include "CommandQueue.h"

#include <iostream>
#include <string>
#include <thread>

void ConsoleReader::start() {
    // Standard input is read on its own thread while the main thread writes
    // the console; an input operation must not flush the output stream from
    // this thread.
    std::cin.tie(nullptr);
    std::thread([] { readLines(std::cin); }).detach();
}

void ConsoleReader::readLines(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        CommandQueue::push(line);
    }
}
