/*
 * Feeds ConsoleReader::readLines from stdio streams and checks what reaches CommandQueue. Each
 * test empties the queue first and takes everything afterwards, so the expected lists run newest
 * first. In-memory streams cover how lines are split, and a fopencookie stream whose first reads
 * fail with a chosen errno covers how read errors are handled.
 */
#include "ConsoleReader.h"

#include "CommandQueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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
        std::string input;
        std::vector<std::string> newestFirst;
    };
    // Line ends, whether \n or \r\n, are stripped but spaces are kept. An empty line is pushed as
    // an empty command, an unterminated last line is still pushed, and a 5000-character line
    // arrives whole.
    const Case cases[] = {
        {"", {}},
        {"pl\n", {"pl"}},
        {"pl\nreset all\n", {"reset all", "pl"}},
        {"sc\r\nbw\r\n", {"bw", "sc"}},
        {"pl\n\nsc", {"sc", "", "pl"}}, // an empty line and an unterminated last one
        {"  players \n", {"  players "}},
        {std::string(5000, 'x') + "\n", {std::string(5000, 'x')}},
    };
    for (const Case& c : cases) {
        // fmemopen needs a writable buffer, so the const input is copied first.
        std::string text = c.input;
        std::FILE* in =
            text.empty() ? std::fopen("/dev/null", "r") : fmemopen(&text[0], text.size(), "r");
        ASSERT_NE(nullptr, in);
        ConsoleReader::readLines(in);
        std::fclose(in);
        EXPECT_EQ(c.newestFirst, takeAll()) << "input '" << c.input << "'";
    }
}

// A console whose reads fail with a given error a few times before the text
// arrives, as the terminal of a background job does until it is brought to
// the foreground.
struct FailingConsole {
    int failures;
    int error;
    std::string text;
    std::size_t offset = 0;

    // Fails the first `failures` calls with the chosen errno, then hands out the text in pieces no
    // larger than size. Returning 0 once the text is used up ends the stream.
    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
        auto* console = static_cast<FailingConsole*>(cookie);
        if (console->failures > 0) {
            --console->failures;
            errno = console->error;
            return -1;
        }
        std::size_t count = std::min(size, console->text.size() - console->offset);
        std::memcpy(buffer, console->text.data() + console->offset, count);
        console->offset += count;
        return static_cast<ssize_t>(count);
    }

    std::FILE* open() {
        cookie_io_functions_t functions{};
        functions.read = &FailingConsole::read;
        return fopencookie(this, "r", functions);
    }
};

TEST(ConsoleReader, BackgroundTerminalErrorsAreWaitedOut) {
    takeAll();
    FailingConsole console{3, EIO, "pl\nsc\n"};
    std::FILE* in = console.open();
    ASSERT_NE(nullptr, in);
    // Three EIO failures must be retried: failures reaching 0 shows that every failing read was
    // made, and both lines still arrive.
    ConsoleReader::readLines(in, std::chrono::milliseconds(1));
    std::fclose(in);
    EXPECT_EQ(0, console.failures);
    EXPECT_EQ((std::vector<std::string>{"sc", "pl"}), takeAll());
}

TEST(ConsoleReader, OtherReadErrorsEndTheReader) {
    takeAll();
    // A single EBADF stops reading for good, so the line behind it is never pushed.
    FailingConsole console{1, EBADF, "pl\n"};
    std::FILE* in = console.open();
    ASSERT_NE(nullptr, in);
    ConsoleReader::readLines(in, std::chrono::milliseconds(1));
    std::fclose(in);
    EXPECT_TRUE(takeAll().empty());
}

} // namespace
