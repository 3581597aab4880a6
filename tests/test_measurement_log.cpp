/*
 * Checks the CSV measurement log that the Logger singleton appends to. Each test resets the
 * singleton, points it at a file in a fresh temporary directory, calls writeMeasurementToFile and
 * reads the file back. A block starts with a header line and a title line, followed by fixed-width
 * rows that parseRow turns into 17 numbers addressed by the Column enum. The tests set the
 * singleton's rate arrays, its measurementsWritten count and the SceneGraph singleton's nodes
 * directly, then check which columns the values land in and when the header appears.
 */
#include "Logger.h"

#include "ResourceMonitor.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "TempDir.h"
#include "Timer.h"
#include "Transform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Expected first line of each block; the tests show it is written whenever measurementsWritten is
// 0 before a write.
const char* const header = "!New measurement started:";
const char* const titleLine =
    "time           ,tcp_sent pkg   ,tcp_rcvd pkg   ,udp_sent pkg   ,udp_rcvd pkg   ,"
    "tcp_sent bw    ,tcp_rcvd bw    ,udp_sent bw    ,udp_rcvd bw    ,tcp_sent msg   ,"
    "tcp_rcvd msg   ,udp_sent msg   ,udp_rcvd msg   ,players        ,projectiles    ,"
    "CPU            ,MEMORY         ,";

// Column of each value in a row.
enum Column {
    TIME = 0,
    // PACKAGES, BYTES and MESSAGES each start a group of four columns in the title's order
    // tcp_sent, tcp_rcvd, udp_sent, udp_rcvd, so adding a LogChannel gives the column of that
    // channel.
    PACKAGES = 1, // + channel
    BYTES = 5,    // + channel
    MESSAGES = 9, // + channel
    PLAYERS = 13,
    PROJECTILES = 14,
    CPU = 15,
    MEMORY = 16,
    // COLUMNS is the count of fields, 17, which sets the row length that parseRow checks.
    COLUMNS = 17,
};

// The values of one row: 17 fields of exactly 15 characters, right-aligned
// numbers, each followed by ",". Fails the test and returns nothing otherwise.
std::vector<long long> parseRow(const std::string& row) {
    std::vector<long long> values;
    // Each field takes 16 characters, 15 of value and one comma, so a row is 17 * 16 = 272; for
    // example column 2 spans characters 32 to 46 and its comma sits at 47.
    if (row.size() != COLUMNS * 16) {
        ADD_FAILURE() << "row of " << row.size() << " characters: '" << row << "'";
        return {};
    }
    for (int column = 0; column < COLUMNS; ++column) {
        std::string field = row.substr(column * 16, 15);
        if (row[column * 16 + 15] != ',') {
            ADD_FAILURE() << "no comma after column " << column << ": '" << row << "'";
            return {};
        }
        // From the first non-space character on, only digits or a minus may follow, so padding is
        // allowed only on the left and an all-blank field fails.
        std::string::size_type digits = field.find_first_not_of(' ');
        if (digits == std::string::npos ||
            field.find_first_not_of("-0123456789", digits) != std::string::npos) {
            ADD_FAILURE() << "column " << column << " is not a right-aligned number: '" << field
                          << "'";
            return {};
        }
        values.push_back(std::stoll(field));
    }
    return values;
}

// Each test is a new process run as far as the log is concerned: no row
// written yet, rates zero, writing to a file of its own directory.
class MeasurementLog : public ::testing::Test {
protected:
    // The Logger keeps its state from test to test, so SetUp resets its clock base, the
    // written-row count and the target file before every test.
    void SetUp() override {
        log = Logger::getInstance();
        log->resetForTest(Timer::getCurrentTime());
        log->measurementsWritten = 0;
        file = dir.path + "/log.csv";
        log->setFileToWriteTo(file);
    }

    Logger* log = nullptr;
    // Members are built before SetUp runs, so dir.path is ready when file is derived from it.
    TempDir dir{"ombrix-log"};
    std::string file;
};

TEST_F(MeasurementLog, HeaderPrecedesOnlyTheFirstRowOfARun) {
    uint64_t before = Timer::getCurrentTime();
    log->writeMeasurementToFile();
    log->writeMeasurementToFile();
    uint64_t after = Timer::getCurrentTime();
    EXPECT_EQ(2, log->measurementsWritten);

    // Two writes in one run give header, title and two rows: 4 lines.
    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(header, lines[0]);
    EXPECT_EQ(titleLine, lines[1]);
    for (int row = 2; row < 4; ++row) {
        std::vector<long long> values = parseRow(lines[row]);
        ASSERT_EQ(static_cast<size_t>(COLUMNS), values.size());
        // The time column must fall between the clock readings taken just before and just after
        // the writes.
        EXPECT_GE(values[TIME], static_cast<long long>(before));
        EXPECT_LE(values[TIME], static_cast<long long>(after));
        // Columns 1 to 12 hold the rates, which must read zero because none were set after the
        // reset.
        for (int column = PACKAGES; column < PLAYERS; ++column) {
            EXPECT_EQ(0, values[column]) << "rate column " << column << " before any traffic";
        }
        EXPECT_GT(values[MEMORY], 0);
    }
}

TEST_F(MeasurementLog, EachRunAppendsItsOwnBlock) {
    log->writeMeasurementToFile();
    // With the count back at 0, the next write appends a second header and title below the first
    // block instead of replacing the file, giving 3 + 4 = 7 lines.
    log->measurementsWritten = 0; // as a fresh process would start
    log->writeMeasurementToFile();
    log->writeMeasurementToFile();

    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ(header, lines[0]);
    EXPECT_EQ(titleLine, lines[1]);
    EXPECT_EQ(header, lines[3]);
    EXPECT_EQ(titleLine, lines[4]);
    for (int row : {2, 5, 6}) {
        EXPECT_EQ(static_cast<size_t>(COLUMNS), parseRow(lines[row]).size());
    }
}

TEST_F(MeasurementLog, RatesLandInTheirColumnsTruncated) {
    struct Case {
        // Points into one of the logger's rate arrays, indexed by channel, so the loop below
        // writes straight into the logger.
        float* rates;
        LogChannel channel;
        float value;
        int column;
        long long expected;
    };
    // Values are truncated toward zero: 0.99 gives 0 and 7.99 gives 7. 123456789.0f holds
    // 123456792 as a float, and 5e12 is written as 2147483647, the largest 32-bit int.
    const Case cases[] = {
        {log->packagesPerSecond, TCP_SENT, 30.0f, PACKAGES + TCP_SENT, 30},
        {log->packagesPerSecond, UDP_SENT, 50.0f, PACKAGES + UDP_SENT, 50},
        {log->packagesPerSecond, UDP_RECEIVED, 0.99f, PACKAGES + UDP_RECEIVED, 0},
        {log->bytesPerSecond, TCP_SENT, 1536.9f, BYTES + TCP_SENT, 1536},
        {log->bytesPerSecond, TCP_RECEIVED, 123456789.0f, BYTES + TCP_RECEIVED, 123456792},
        {log->bytesPerSecond, UDP_RECEIVED, 5e12f, BYTES + UDP_RECEIVED, 2147483647},
        {log->messagesPerSecond, TCP_RECEIVED, 2.5f, MESSAGES + TCP_RECEIVED, 2},
        {log->messagesPerSecond, UDP_RECEIVED, 7.99f, MESSAGES + UDP_RECEIVED, 7},
    };
    for (const Case& c : cases) {
        c.rates[c.channel] = c.value;
    }
    log->writeMeasurementToFile();

    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(3u, lines.size());
    std::vector<long long> values = parseRow(lines[2]);
    ASSERT_EQ(static_cast<size_t>(COLUMNS), values.size());
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, values[c.column]) << "value " << c.value;
    }
    // Channels that no case sets must keep zero.
    EXPECT_EQ(0, values[BYTES + UDP_SENT]);
    EXPECT_EQ(0, values[MESSAGES + TCP_SENT]);
}

TEST_F(MeasurementLog, CountsPlayersAndProjectilesOfTheSceneGraph) {
    SceneGraph* graph = SceneGraph::getInstance();
    // The scene graph is also a singleton and may already hold nodes, so counts are taken as a
    // baseline and compared as differences; a type with no list counts as zero.
    auto count = [graph](int type) {
        TransformList* list = graph->getListOfType(type);
        return list ? static_cast<long long>(list->size()) : 0LL;
    };
    long long players = count(SceneGraphType::PLAYER);
    long long projectiles = count(SceneGraphType::PROJECTILE);

    std::vector<Transform*> added;
    auto add = [&](int type, unsigned int counter) {
        Transform* node = new Transform(99u, counter);
        node->type = type;
        graph->attach(node);
        added.push_back(node);
    };
    add(SceneGraphType::PLAYER, 1);
    add(SceneGraphType::PLAYER, 2);
    for (unsigned int i = 3; i < 6; ++i) {
        add(SceneGraphType::PROJECTILE, i);
    }
    // A TESTCUBE node must count in neither column.
    add(SceneGraphType::TESTCUBE, 6);
    log->writeMeasurementToFile();
    // Removing the added nodes after the write keeps them out of later tests that use the graph.
    for (Transform* node : added) {
        graph->addToRemoveList(node);
    }
    graph->applyRemoveList();

    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(3u, lines.size());
    std::vector<long long> values = parseRow(lines[2]);
    ASSERT_EQ(static_cast<size_t>(COLUMNS), values.size());
    EXPECT_EQ(players + 2, values[PLAYERS]);
    EXPECT_EQ(projectiles + 3, values[PROJECTILES]);
}

TEST_F(MeasurementLog, MissingDirectoryWritesNothingUntilItExists) {
    std::string subdir = dir.path + "/later";
    std::string later = subdir + "/log.csv";
    log->setFileToWriteTo(later);
    // Writes into a directory that does not exist produce nothing: the directory is not created
    // and the count stays 0.
    log->writeMeasurementToFile();
    log->writeMeasurementToFile();
    EXPECT_FALSE(fileExists(subdir));
    EXPECT_EQ(0, log->measurementsWritten);

    // Once the directory exists, the next write is the run's first row, so it still begins with
    // header and title.
    ASSERT_EQ(0, mkdir(subdir.c_str(), 0700));
    log->writeMeasurementToFile();
    std::vector<std::string> lines = readLines(later);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(header, lines[0]);
    EXPECT_EQ(titleLine, lines[1]);
    EXPECT_EQ(static_cast<size_t>(COLUMNS), parseRow(lines[2]).size());
}

TEST_F(MeasurementLog, FileMovedAwayBetweenRowsRestartsWithoutHeader) {
    log->writeMeasurementToFile();
    // Moving the file away after one row leaves measurementsWritten at 1, so the next write
    // creates a new file holding just a row with no header.
    ASSERT_EQ(0, std::rename(file.c_str(), (file + ".old").c_str()));
    log->writeMeasurementToFile();

    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(static_cast<size_t>(COLUMNS), parseRow(lines[0]).size());
}

} // namespace
