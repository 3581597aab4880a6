// Load: a server with many bots for a while. Run on purpose (`make test-all`
// or `ctest -L soak`); it takes about a minute.
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The comma-separated fields of one measurement row.
std::vector<long long> fieldsOf(const std::string& row) {
    std::vector<long long> fields;
    std::stringstream in(row);
    std::string field;
    while (std::getline(in, field, ',')) {
        if (field.find_first_not_of(' ') != std::string::npos) {
            fields.push_back(std::stoll(field));
        }
    }
    return fields;
}

TEST(Soak, SixteenBotsForFortySecondsKeepTheServerSteady) {
    TempDir dir("ombrix-soak");
    std::string stats = dir.file("soak.csv");
    int port = findFreePort();
    ASSERT_GT(port, 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({"--port", std::to_string(port), "--log", "1", "--stats", stats}));
    ASSERT_TRUE(server.waitForOutput("Listening on udp:", 10s)) << server.output();

    ServerProcess bots;
    ASSERT_TRUE(bots.start({"--port", std::to_string(port), "--bots", "16", "--seconds", "40",
                            "--fire", "0.3", "--local-address", "127.0.0.1"},
                           std::string(testpaths::binaryDir()) + "/ombrix-bot"));
    ASSERT_EQ(bots.waitForExit(120s), 0) << bots.output();
    EXPECT_TRUE(server.running()) << server.output();
    EXPECT_EQ(server.output().find("too slow"), std::string::npos) << server.output();
    std::this_thread::sleep_for(1500ms);
    server.stop();

    std::vector<std::vector<long long>> rows;
    for (const std::string& line : readLines(stats)) {
        if (!line.empty() && line[0] == ' ') {
            rows.push_back(fieldsOf(line));
        }
    }
    ASSERT_GE(rows.size(), 35u);
    long long mostPlayers = 0, mostShots = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 17u);
        mostPlayers = std::max(mostPlayers, row[13]);
        mostShots = std::max(mostShots, row[14]);
    }
    EXPECT_EQ(mostPlayers, 16);
    EXPECT_GT(mostShots, 50);
    // Memory settles once every bot has joined: no growth over the run.
    long long early = rows[10][16];
    long long late = rows[rows.size() - 5][16];
    EXPECT_LE(late, early + 16 * 1024 * 1024)
        << "virtual size grew from " << early << " to " << late;
    // Everyone left: the last row has no players.
    EXPECT_EQ(rows.back()[13], 0);
}

} // namespace
