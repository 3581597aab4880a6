// The bot tool against the real server.
#include "ServerProcess.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The bot executable sits in the test build's binary directory.
std::string botBinary() {
    return std::string(testpaths::binaryDir()) + "/ombrix-bot";
}

TEST(BotTool, TwoBotsJoinPlayAndLeave) {
    int port = findFreePort();
    ASSERT_GT(port, 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({"--port", std::to_string(port)}));
    // Bots start only once the server reports that it is listening, so their connection attempts
    // do not race the server's startup.
    ASSERT_TRUE(server.waitForOutput("Listening on udp:", 10s)) << server.output();

    ServerProcess bots;
    ASSERT_TRUE(bots.start({"--port", std::to_string(port), "--bots", "2", "--seconds", "2",
                            "--local-address", "127.0.0.1"},
                           botBinary()));
    // Two bots running for two seconds must end with exit code 0 within 30 seconds.
    ASSERT_EQ(bots.waitForExit(30s), 0) << bots.output();
    std::string out = bots.standardOutput();
    EXPECT_NE(out.find("bot 1: id 0x0000000100000002, red team, qport 2\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("bot 2: id 0x0000000100000003, blue team, qport 3\n"), std::string::npos)
        << out;
    // Both bots heard position updates by UDP while they flew.
    std::smatch match;
    std::string rest = out;
    int reports = 0;
    // Each bot prints one summary. The loop resumes on the text after each match and requires at
    // least three TCP messages and some UDP messages per bot.
    std::regex summary(R"(bot \d: (\d+) TCP and (\d+) UDP messages)");
    while (std::regex_search(rest, match, summary)) {
        EXPECT_GE(std::stoi(match[1]), 3); // welcome, snapshot, announcement at least
        EXPECT_GT(std::stoi(match[2]), 0);
        ++reports;
        rest = match.suffix();
    }
    EXPECT_EQ(reports, 2) << out;

    // Each bot's player is removed once its connection closes.
    ASSERT_TRUE(server.waitForOutput("Player Player left", 5s)) << server.output();
    // After the first leave line, a short wait lets the second bot's leave reach the console
    // before the lines are counted.
    std::this_thread::sleep_for(300ms);
    std::string console = server.output();
    size_t left = 0;
    for (size_t at = console.find("Player Player left"); at != std::string::npos;
         at = console.find("Player Player left", at + 1)) {
        ++left;
    }
    EXPECT_EQ(left, 2u) << console;
    EXPECT_TRUE(server.running());
}

TEST(BotTool, NoServerMeansAnErrorExit) {
    int port = findFreePort();
    ServerProcess bots;
    // With nothing listening on the free port, the bot must exit with code 1 and report the
    // failure on standard error.
    ASSERT_TRUE(bots.start({"--port", std::to_string(port), "--bots", "1"}, botBinary()));
    EXPECT_EQ(bots.waitForExit(15s), 1);
    EXPECT_NE(bots.standardError().find("could not connect"), std::string::npos) << bots.output();
}

} // namespace
