#include "ConsoleReader.h"

#include "CommandQueue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything pending, newest first as the tick would take it.
std::vector<std::string> takeAll() {
    std::vector<std::string> taken;
    std::string command;
    while (CommandQueue::pop(command)) {
        taken.push_back(command);
    }
    return taken;
}

TEST(ConsoleReader, PushesEachWholeLineWithoutItsLineEnd) {
    takeAll();
    struct Case {
        const char* input;
        std::vector<std::string> newestFirst;
    };
    const Case cases[] = {
        {"", {}},
        {"pl\n", {"pl"}},
        {"pl\nreset all\n", {"reset all", "pl"}},
        {"sc\r\nbw\r\n", {"bw", "sc"}},
        {"pl\n\nsc", {"sc", "", "pl"}}, // an empty line and an unterminated last one
        {"  players \n", {"  players "}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        ConsoleReader::readLines(in);
        EXPECT_EQ(c.newestFirst, takeAll()) << "input '" << c.input << "'";
    }
}

} // namespace
