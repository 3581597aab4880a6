// tools/plot-stats on measurement files written by the server's own Logger.
#include "Logger.h"
#include "TestPaths.h"
#include "Timer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/ombrix-plot-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }

    std::string path;
};

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

struct Result {
    int status;
    std::string output; // standard output and error
};

// The script's "env python3" may be a slow version-manager shim; the system
// interpreter (installed by scripts/install-deps.sh) runs it as well.
std::string interpreter() {
    return exists("/usr/bin/python3") ? "/usr/bin/python3 " : "";
}

Result plotStats(const std::string& arguments) {
    std::string command =
        interpreter() + "'" + testpaths::sourceDir() + "/tools/plot-stats' " + arguments + " 2>&1";
    Result result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char chunk[512];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        result.output.append(chunk, got);
    }
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A PNG worth looking at: the signature and more than a blank canvas.
void expectPicture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path << " was not written";
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0u, content.rfind("\x89PNG\r\n\x1a\n", 0)) << path << " is not a PNG";
    EXPECT_GT(content.size(), 20000u) << path << " is too small to hold six panels";
}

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
        log->resetForTest(Timer::getCurrentTime());
        log->measurementsWritten = 0;
        for (int row = 0; row < rows; ++row) {
            for (int channel = 0; channel < Logger::channelCount; ++channel) {
                log->packagesPerSecond[channel] = 30.0f * (row + 1) + channel;
                log->messagesPerSecond[channel] = 45.5f * (row + 1);
                log->bytesPerSecond[channel] = 1536.9f * (row + 1) * (channel + 1);
            }
            log->writeMeasurementToFile();
        }
    }

    Logger* log = nullptr;
    TempDir dir;
    std::string csv;
};

TEST_F(PlotStats, DrawsTheLastBlockNextToTheFileByDefault) {
    writeRun(3);
    writeRun(4);
    Result result = plotStats("'" + csv + "'");
    EXPECT_EQ(0, result.status) << result.output;
    expectPicture(dir.path + "/measure.png");
    EXPECT_NE(std::string::npos, result.output.find(dir.path + "/measure.png"));
}

TEST_F(PlotStats, DrawsEveryBlockOrTheChosenOne) {
    writeRun(3);
    writeRun(2);
    Result all = plotStats("'" + csv + "' --all -o '" + dir.path + "/run.png'");
    EXPECT_EQ(0, all.status) << all.output;
    expectPicture(dir.path + "/run-1.png");
    expectPicture(dir.path + "/run-2.png");
    EXPECT_FALSE(exists(dir.path + "/run-3.png"));

    Result first = plotStats("'" + csv + "' --block 1 -o '" + dir.path + "/first.png'");
    EXPECT_EQ(0, first.status) << first.output;
    expectPicture(dir.path + "/first.png");

    for (const char* block : {"3", "0", "-3"}) {
        Result missing =
            plotStats("'" + csv + "' --block " + block + " -o '" + dir.path + "/missing.png'");
        EXPECT_NE(0, missing.status) << "block " << block;
        EXPECT_NE(std::string::npos, missing.output.find("2 block(s)")) << missing.output;
        EXPECT_FALSE(exists(dir.path + "/missing.png"));
    }
}

// A file moved away during a run gets rows without a header; so does a file
// whose last row was cut short.
TEST_F(PlotStats, DrawsRowsWithoutAHeader) {
    writeRun(1);
    ASSERT_EQ(0, std::rename(csv.c_str(), (csv + ".old").c_str()));
    log->writeMeasurementToFile();
    log->writeMeasurementToFile();
    std::ofstream(csv, std::ios::app) << "  1797421242875,              0,    ";

    Result result = plotStats("'" + csv + "'");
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
    for (const std::string& path : {empty, headerOnly, other, dir.path + "/absent.csv"}) {
        Result result = plotStats("'" + path + "' -o '" + dir.path + "/out.png'");
        EXPECT_NE(0, result.status) << path << ": " << result.output;
        EXPECT_FALSE(exists(dir.path + "/out.png")) << path;
    }
}

} // namespace
