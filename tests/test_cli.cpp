// The command line of the real server binary.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs twice: once with --help alone and once with --help among valid options. Each run must exit
// 1 and print the help on standard output.
TEST(CommandLine, HelpListsEveryOptionThenAnEmptyLineAndExitsOne) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--port", "1", "--help", "--log", "1"}}) {
        ServerProcess server;
        ASSERT_TRUE(server.start(args));
        EXPECT_EQ(server.waitForExit(10s), 1);
        std::string out = server.standardOutput();
        EXPECT_EQ(out.rfind("Allowed options:\n", 0), 0u) << out;
        // Each text is searched from where the previous one was found, so presence and order are
        // both checked. The timelimit description is split over two entries because of the
        // 80-column wrap.
        const char* texts[] = {"--help",
                               "produce help message",
                               "--port arg (=21042)",
                               "set game server port",
                               "--server-id arg (=1)",
                               "game server id",
                               "--spawnType arg (=0)",
                               "game spawn type 0:plane 1:even 2:point",
                               "--timelimit arg (=0)",
                               "exit after <timelimit> minutes, default (0) is no",
                               "timeout",
                               "--stats arg (=log.csv)",
                               "log to this file",
                               "--log arg (=0)",
                               "enable logging"};
        size_t at = 0;
        for (const char* text : texts) {
            size_t found = out.find(text, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
            at = found;
        }
        // The help ends with an empty line, so the last two characters of the output are newlines.
        EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
        // Neither the listening line nor the timelimit line may appear, so help exits before the
        // server starts.
        for (const auto& line : {std::string("Listening"), std::string("Timelimit")}) {
            EXPECT_EQ(out.find(line), std::string::npos);
        }
    }
}

TEST(CommandLine, MalformedArgumentsEndWithStatusTwoBeforeAnyPortOpens) {
    // An unknown option, a missing value, a non-integer, a missing or unparsable boolean, a bad
    // attached value and a positional argument must each exit 2.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},        {"--port"},        {"--port", "abc"}, {"--log"},
        {"--log", "maybe"}, {"--timelimit=x"}, {"stray"},
    };
    for (const auto& args : cases) {
        ServerProcess server;
        ASSERT_TRUE(server.start(args));
        EXPECT_EQ(server.waitForExit(10s), 2) << args[0];
        EXPECT_EQ(server.standardOutput(), "") << args[0];
        std::string err = server.standardError();
        EXPECT_FALSE(err.empty()) << args[0];
        // The first newline must be the last character, which means exactly one line of error
        // text.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line expected: " << err;
    }
}

TEST(CommandLine, PrefixesAndBooleanSpellingsAreAccepted) {
    int port = findFreePort();
    ASSERT_GT(port, 0);
    ServerProcess server;
    // --po and --time are unambiguous prefixes of --port and --timelimit, and Off must be accepted
    // as a boolean.
    ASSERT_TRUE(server.start({"--po=" + std::to_string(port), "--log", "Off", "--time", "0"}));
    // Still running after half a second means parsing did not end the process.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(server.running()) << server.output();
    server.stop();
}

TEST(CommandLine, TimelimitBelowOneArmsNothing) {
    // The value -5 checks that a negative limit is treated like 0.
    for (const char* value : {"0", "-5"}) {
        int port = findFreePort();
        ServerProcess server;
        ASSERT_TRUE(server.start({"--port", std::to_string(port), "--timelimit", value}));
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(server.running());
        server.stop();
        EXPECT_EQ(server.output().find("Timelimit"), std::string::npos) << server.output();
    }
}

TEST(CommandLine, TimelimitOfOneMinuteExpiresAndExitsZero) {
    int port = findFreePort();
    ServerProcess server;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.start({"--port", std::to_string(port), "--timelimit", "1"}));
    // Waiting for the arm message first keeps the start-of-output check below from racing the
    // server's writes.
    ASSERT_TRUE(server.waitForOutput("Timelimit is 1 minute(s)\n", 10s)) << server.output();
    std::string listening =
        "Listening on udp:" + std::to_string(port) + " tcp:" + std::to_string(port) + "\n";
    // Standard output must begin with exactly these two lines, with the listening line first.
    EXPECT_EQ(server.standardOutput().rfind(listening + "Timelimit is 1 minute(s)\n", 0), 0u)
        << server.output();
    EXPECT_EQ(server.waitForExit(90s), 0) << server.output();
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The limit runs 60 s from arming, which comes after started, so 59 s leaves a second of
    // slack.
    EXPECT_GE(elapsed, 59s);
    EXPECT_NE(server.standardOutput().find("Timelimit expired\n"), std::string::npos)
        << server.output();
    EXPECT_EQ(server.standardError(), "");
}

TEST(CommandLine, SecondServerOnTheSamePortExitsOne) {
    int port = findFreePort();
    ServerProcess first;
    ASSERT_TRUE(first.start({"--port", std::to_string(port)}));
    ASSERT_TRUE(first.waitForOutput("Listening on udp:", 10s)) << first.output();
    ServerProcess second;
    ASSERT_TRUE(second.start({"--port", std::to_string(port), "--timelimit", "1"}));
    EXPECT_EQ(second.waitForExit(10s), 1);
    // 98 is the error code printed after the message; on Linux it is EADDRINUSE.
    EXPECT_EQ(second.standardOutput(),
              "Could not start PacketHandler: Address already in use (98). Exiting..\n");
    EXPECT_TRUE(first.running());
}

TEST(CommandLine, RestartOnThePortOfAServerThatJustEndedSucceeds) {
    int port = findFreePort();
    // The same port is used twice in a row, so the second start must bind right after stop has
    // reaped the first.
    for (int run = 0; run < 2; ++run) {
        ServerProcess server;
        ASSERT_TRUE(server.start({"--port", std::to_string(port)}));
        ASSERT_TRUE(server.waitForOutput("Listening on udp:", 10s)) << server.output();
        server.stop();
    }
}

} // namespace
