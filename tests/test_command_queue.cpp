/*
 * Tests the server's console command queue. Commands pushed as strings are popped newest first and
 * answered on an output stream, using counts from the given player and projectile lists, scores
 * from General and traffic rates from Logger. The fixture drains the static queue and sets the
 * global scores and logger before and after each test, so no test sees another's leftovers.
 * FakeLists supplies typed nodes only for the counting commands, while the reset test uses the
 * worldtest helpers to build a world with real players and inspect the messages queued for their
 * clients.
 */
#include "CommandQueue.h"

#include "Debug.h"
#include "General.h"
#include "Logger.h"
#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "Timer.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using worldtest::attachPlayer;
using worldtest::infosQueuedFor;
using worldtest::resetWorld;

// Nodes standing in for list entries; the counting commands only count them.
class FakeLists {
public:
    // Each node is allocated here and freed in the destructor; the two lists hold only borrowed
    // pointers.
    FakeLists(int players, int projectiles) {
        for (int i = 0; i < players; ++i) {
            playerList.push_back(make(SceneGraphType::PLAYER));
        }
        for (int i = 0; i < projectiles; ++i) {
            projectileList.push_back(make(SceneGraphType::PROJECTILE));
        }
    }
    ~FakeLists() {
        for (Transform* node : owned) {
            delete node;
        }
    }

    TransformList playerList;
    TransformList projectileList;

private:
    Transform* make(int type) {
        // The second argument is the number of nodes made so far, so it differs for every node.
        Transform* node = new Transform(7u, static_cast<unsigned int>(owned.size()));
        node->type = type;
        owned.push_back(node);
        return node;
    }
    std::vector<Transform*> owned;
};

class CommandQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        drain();
        // Scores of 3 and 1 make the score command answer "3 - 1".
        General::getInstance()->redTeamScore = 3;
        General::getInstance()->blueTeamScore = 1;
        // The traffic-table tests expect zero rates right after this reset.
        Logger::getInstance()->resetForTest(Timer::getCurrentTime());
    }
    void TearDown() override {
        // The queue, the scores and the logger are process-wide, so they are cleared for whichever
        // test runs next.
        drain();
        General::getInstance()->redTeamScore = 0;
        General::getInstance()->blueTeamScore = 0;
    }
    static void drain() {
        std::string ignored;
        while (CommandQueue::pop(ignored)) {
        }
    }

    // Runs one command directly, bypassing the queue, and returns exactly what it wrote.
    std::string run(const std::string& command, const TransformList* players,
                    const TransformList* projectiles) {
        std::ostringstream out;
        CommandQueue::executeCommand(command, players, projectiles, out);
        return out.str();
    }
};

TEST_F(CommandQueueTest, AnswersEachCommandByExactName) {
    FakeLists lists(2, 5);
    struct Case {
        const char* command;
        const char* expected;
    };
    // Only exact, case-sensitive names and their two-letter aliases get an answer. A leading or
    // trailing space, a carriage return or newline, a doubled space and a bare "reset" all fall
    // through to "unknown command".
    const Case cases[] = {
        {"players", "2\n"},
        {"pl", "2\n"},
        {"shots", "5\n"},
        {"sh", "5\n"},
        {"score", "3 - 1\n"},
        {"sc", "3 - 1\n"},
        {"Players", "unknown command\n"},
        {"players ", "unknown command\n"},
        {" pl", "unknown command\n"},
        {"PL", "unknown command\n"},
        {"", "unknown command\n"},
        {"reset", "unknown command\n"},
        {"reset  all", "unknown command\n"},
        {"bandwidth\n", "unknown command\n"},
        {"players\r", "unknown command\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, run(c.command, &lists.playerList, &lists.projectileList))
            << "command '" << c.command << "'";
    }
}

TEST_F(CommandQueueTest, AbsentListsCountAsEmpty) {
    EXPECT_EQ("0\n", run("players", nullptr, nullptr));
    EXPECT_EQ("0\n", run("shots", nullptr, nullptr)) << "no projectile was ever fired";
    // "reset all" prints nothing even when there is no player list.
    EXPECT_EQ("", run("reset all", nullptr, nullptr));
    TransformList empty;
    EXPECT_EQ("0\n", run("sh", nullptr, &empty)) << "all projectiles gone again";
}

TEST_F(CommandQueueTest, PendingCommandsRunNewestFirstUntilEmpty) {
    FakeLists lists(4, 0);
    // Pushed as pl, sc, nonsense, they are answered in reverse order, so the queue behaves as a
    // stack.
    CommandQueue::push("pl");
    CommandQueue::push("sc");
    CommandQueue::push("nonsense");
    std::ostringstream out;
    CommandQueue::executeCommands(&lists.playerList, nullptr, out);
    EXPECT_EQ("unknown command\n3 - 1\n4\n", out.str());

    // A failed pop must leave its argument untouched.
    std::string command = "untouched";
    EXPECT_FALSE(CommandQueue::pop(command));
    EXPECT_EQ("untouched", command);

    std::ostringstream nothing;
    CommandQueue::executeCommands(&lists.playerList, nullptr, nothing);
    EXPECT_EQ("", nothing.str());
}

TEST_F(CommandQueueTest, ProducersOnOtherThreadsLoseNothing) {
    // Two producers of 2000 pushes each race against the popping main thread. The main thread
    // spins until all 4000 commands are taken, and the queue must then be empty.
    const int perThread = 2000;
    auto produce = [] {
        for (int i = 0; i < perThread; ++i) {
            CommandQueue::push("pl");
        }
    };
    std::thread first(produce);
    std::thread second(produce);
    int taken = 0;
    std::string command;
    while (taken < 2 * perThread) {
        if (CommandQueue::pop(command)) {
            ASSERT_EQ("pl", command);
            ++taken;
        }
    }
    first.join();
    second.join();
    EXPECT_FALSE(CommandQueue::pop(command));
}

TEST(WriteOutBandwidth, ScalesByBinaryUnits) {
    struct Case {
        float bytesPerSecond;
        const char* expected;
    };
    // Units step by 1024 and print with six significant digits: 2500 / 1024 = 2.44141KB, 3670016 /
    // 1048576 = 3.5MB and 5e9 / 2^30 = 4.65661GB. 1048575 is below 1048576, so it stays in KB,
    // where 1023.999 rounds to 1024.
    const Case cases[] = {
        {0.0f, "0B"},           {1023.5f, "1023.5B"},   {1024.0f, "1KB"},
        {2500.0f, "2.44141KB"}, {1048575.0f, "1024KB"}, // still below the MB threshold
        {3670016.0f, "3.5MB"},  {1073741824.0f, "1GB"}, {5000000000.0f, "4.65661GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CommandQueue::writeOutBandwidth(c.bytesPerSecond, true))
            << c.bytesPerSecond;
        // Both values of the flag must give the same text for these rates.
        EXPECT_EQ(c.expected, CommandQueue::writeOutBandwidth(c.bytesPerSecond, false));
    }
}

TEST_F(CommandQueueTest, TrafficTablesAreZeroBeforeTheFirstRollOver) {
    const char* bandwidth = "Type - up - down\nTCP - 0B - 0B\nUDP - 0B - 0B\n";
    const char* packages = "Type - up - down\nTCP - 0 - 0\nUDP - 0 - 0\n";
    EXPECT_EQ(bandwidth, run("bandwidth", nullptr, nullptr));
    EXPECT_EQ(bandwidth, run("bw", nullptr, nullptr));
    EXPECT_EQ(packages, run("packages", nullptr, nullptr));
    EXPECT_EQ(packages, run("pk", nullptr, nullptr));
}

TEST_F(CommandQueueTest, TrafficTablesShowSentAsUpAndReceivedAsDown) {
    Logger* log = Logger::getInstance();
    // Sent rates fill the up column and received rates the down column. Byte rates go through
    // writeOutBandwidth, while package rates print as plain floats with six significant digits, so
    // 100 / 3 shows as 33.3333 and 1234567 as 1.23457e+06.
    log->bytesPerSecond[TCP_SENT] = 2500.0f;
    log->bytesPerSecond[TCP_RECEIVED] = 1024.0f;
    log->bytesPerSecond[UDP_SENT] = 3670016.0f;
    log->bytesPerSecond[UDP_RECEIVED] = 12.25f;
    log->packagesPerSecond[TCP_SENT] = 50.0f;
    log->packagesPerSecond[TCP_RECEIVED] = 100.0f / 3.0f;
    log->packagesPerSecond[UDP_SENT] = 0.5f;
    log->packagesPerSecond[UDP_RECEIVED] = 1234567.0f;
    EXPECT_EQ("Type - up - down\nTCP - 2.44141KB - 1KB\nUDP - 3.5MB - 12.25B\n",
              run("bw", nullptr, nullptr));
    EXPECT_EQ("Type - up - down\nTCP - 50 - 33.3333\nUDP - 0.5 - 1.23457e+06\n",
              run("pk", nullptr, nullptr));
}

// Answers on standard output keep their place among DebugPrint lines.
TEST_F(CommandQueueTest, AnswersInterleaveWithConsoleLinesInOrder) {
    FakeLists lists(1, 0);
    CommandQueue::push("pl");
    // Flushing first keeps earlier buffered output out of the capture.
    fflush(stdout);
    testing::internal::CaptureStdout();
    DebugPrint("before\n");
    // Without a stream argument, the answer goes to standard output.
    CommandQueue::executeCommands(&lists.playerList, nullptr);
    DebugPrint("after\n");
    EXPECT_EQ("before\n1\nafter\n", testing::internal::GetCapturedStdout());
}

class ResetAllTest : public CommandQueueTest {
protected:
    void SetUp() override {
        CommandQueueTest::SetUp();
        // The world is built after the base setup and torn down before the base teardown, in
        // reverse order.
        worldtest::freshWorld();
    }
    void TearDown() override {
        resetWorld();
        CommandQueueTest::TearDown();
    }
};

TEST_F(ResetAllTest, RespawnsEveryPlayerAndTellsItsClient) {
    Player* red = attachPlayer(false);
    Player* blue = attachPlayer(true);
    const float redStartX = red->position.x;
    const float blueStartX = blue->position.x;
    TransformList* players = SceneGraph::getInstance()->getListOfType(SceneGraphType::PLAYER);
    ASSERT_NE(nullptr, players);

    for (const char* command : {"ra", "reset all"}) {
        // Messages from earlier steps are discarded, so only the reset's own state message is
        // counted.
        worldtest::flushQueuedMessages();
        for (Player* player : {red, blue}) {
            player->health = 15.0f;
            player->velocity = Vector3(3, 4, 5);
            // Damage, motion and a 40-unit move give the reset something to undo in both rounds.
            player->translate(40, 0, 0);
        }
        ASSERT_TRUE(infosQueuedFor(red).empty());

        CommandQueue::push(command);
        std::ostringstream out;
        CommandQueue::executeCommands(players, nullptr, out);

        // The reset writes nothing to the stream; its only effects are on the players and their
        // clients.
        EXPECT_EQ("", out.str()) << command;
        for (Player* player : {red, blue}) {
            EXPECT_FLOAT_EQ(100.0f, player->health) << command;
            EXPECT_FLOAT_EQ(0.0f, player->velocity.x) << command;
            EXPECT_FLOAT_EQ(0.0f, player->velocity.z) << command;
            std::vector<Ombrix::ObjectInfo> infos = infosQueuedFor(player);
            ASSERT_EQ(1u, infos.size()) << command << ": one state message for its own client";
            EXPECT_EQ(player->id, infos[0].id());
            EXPECT_FLOAT_EQ(100.0f, infos[0].playerdata().health());
        }
        // Each position must return to where attachPlayer put it, checked on x.
        EXPECT_FLOAT_EQ(redStartX, red->position.x) << command;
        EXPECT_FLOAT_EQ(blueStartX, blue->position.x) << command;
    }
}

} // namespace
