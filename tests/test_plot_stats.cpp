// tools/plot-stats on measurement files written by the server's own Logger.
#include "Logger.h"
#include "TempDir.h"
#include "Timer.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Each test gets its own temporary directory, and the shared Logger instance is pointed at
// measure.csv inside it before any row is written.
class PlotStats : public ::testing::Test {
protected:
    void SetUp() override {
        log = Logger::getInstance();
        csv = dir.path + "/measure.csv";
        log->setFileToWriteTo(csv);
    }

    // One run of the server as far as the file is concerned: a header, then
    // `rows` rows with traffic growing from row to row.
    void writeRun(int rows) {
        // Resetting the logger and its count of written rows before each call makes every writeRun
        // start a new block, so two calls give the two blocks the tests count.
        log->resetForTest(Timer::getCurrentTime());
        log->measurementsWritten = 0;
        for (int row = 0; row < rows; ++row) {
            for (int channel = 0; channel < Logger::channelCount; ++channel) {
                // Row 0, channel 0 logs 30 packets, 45.5 messages and 1536.9 bytes per second; row
                // 2, channel 1 logs 91, 136.5 and 9221.4.
                log->packagesPerSecond[channel] = 30.0f * (row + 1) + channel;
                log->messagesPerSecond[channel] = 45.5f * (row + 1);
                log->bytesPerSecond[channel] = 1536.9f * (row + 1) * (channel + 1);
            }
            log->writeMeasurementToFile();
        }
    }

    Logger* log = nullptr;
    TempDir dir{"ombrix-plot"};
    std::string csv;
};

TEST_F(PlotStats, DrawsTheLastBlockNextToTheFileByDefault) {
    writeRun(3);
    writeRun(4);
    // Paths are wrapped in single quotes so that the command line keeps each one as a single
    // argument.
    CommandResult result = runPlotStats("'" + csv + "'");
    EXPECT_EQ(0, result.status) << result.output;
    // Without -o, the picture takes the csv's name with .png beside it, and the output names that
    // path.
    expectPicture(dir.path + "/measure.png");
    EXPECT_NE(std::string::npos, result.output.find(dir.path + "/measure.png"));
}

TEST_F(PlotStats, DrawsEveryBlockOrTheChosenOne) {
    writeRun(3);
    writeRun(2);
    // With --all, the -o name run.png becomes run-1.png and run-2.png, one per block, and nothing
    // past the block count.
    CommandResult all = runPlotStats("'" + csv + "' --all -o '" + dir.path + "/run.png'");
    EXPECT_EQ(0, all.status) << all.output;
    expectPicture(dir.path + "/run-1.png");
    expectPicture(dir.path + "/run-2.png");
    EXPECT_FALSE(fileExists(dir.path + "/run-3.png"));

    CommandResult first = runPlotStats("'" + csv + "' --block 1 -o '" + dir.path + "/first.png'");
    EXPECT_EQ(0, first.status) << first.output;
    expectPicture(dir.path + "/first.png");

    // Blocks count from 1. Here 3 is past the end, and 0 and −3 are rejected too; each fails with
    // the block count in its message and writes no picture.
    for (const char* block : {"3", "0", "-3"}) {
        CommandResult missing =
            runPlotStats("'" + csv + "' --block " + block + " -o '" + dir.path + "/missing.png'");
        EXPECT_NE(0, missing.status) << "block " << block;
        EXPECT_NE(std::string::npos, missing.output.find("2 block(s)")) << missing.output;
        EXPECT_FALSE(fileExists(dir.path + "/missing.png"));
    }
}

// A file moved away during a run gets rows without a header; so does a file
// whose last row was cut short.
TEST_F(PlotStats, DrawsRowsWithoutAHeader) {
    writeRun(1);
    ASSERT_EQ(0, std::rename(csv.c_str(), (csv + ".old").c_str()));
    log->writeMeasurementToFile();
    log->writeMeasurementToFile();
    // Appends a partial row with no newline, which the tool reports as one skipped line while
    // still drawing the rows before it.
    std::ofstream(csv, std::ios::app) << "  1797421242875,              0,    ";

    CommandResult result = runPlotStats("'" + csv + "'");
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("skipped 1 line")) << result.output;
    expectPicture(dir.path + "/measure.png");
}

TEST_F(PlotStats, RefusesFilesWithoutRows) {
    const std::string empty = dir.path + "/empty.csv";
    std::ofstream(empty) << "";
    const std::string headerOnly = dir.path + "/header.csv";
    std::ofstream(headerOnly) << "!New measurement started:\n"
                              << "time           ,tcp_sent pkg   ,\n";
    const std::string other = dir.path + "/other.csv";
    std::ofstream(other) << "name,value\nalpha,1\n";
    // An empty file, a header with no rows, an unrelated CSV and a missing path must all fail
    // without leaving out.png behind.
    for (const std::string& path : {empty, headerOnly, other, dir.path + "/absent.csv"}) {
        CommandResult result = runPlotStats("'" + path + "' -o '" + dir.path + "/out.png'");
        EXPECT_NE(0, result.status) << path << ": " << result.output;
        EXPECT_FALSE(fileExists(dir.path + "/out.png")) << path;
    }
}

} // namespace
