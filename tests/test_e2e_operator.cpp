// The operator's side of the real server binary: console commands on standard
// input, the measurement file, and the plot drawn from it.
#include "HeadlessClient.h"
#include "MessageTypes.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Seventeen fields, each padded to 15 characters plus a comma, so every line in the file is 17 x
// 16 = 272 characters. parseRow depends on this fixed width.
const char* const titleLine =
    "time           ,tcp_sent pkg   ,tcp_rcvd pkg   ,udp_sent pkg   ,udp_rcvd pkg   ,"
    "tcp_sent bw    ,tcp_rcvd bw    ,udp_sent bw    ,udp_rcvd bw    ,tcp_sent msg   ,"
    "tcp_rcvd msg   ,udp_sent msg   ,udp_rcvd msg   ,players        ,projectiles    ,"
    "CPU            ,MEMORY         ,";

// Field positions in a row. COLUMNS also fixes the expected row length of 272 characters.
enum Column { TIME = 0, PLAYERS = 13, PROJECTILES = 14, CPU = 15, MEMORY = 16, COLUMNS = 17 };

// The values of a row; empty when the line is not a complete row.
std::vector<unsigned long long> parseRow(const std::string& line) {
    std::vector<unsigned long long> values;
    // Any line that is not exactly 272 characters is rejected. The title line has that length too,
    // but its text is not numeric and std::stoull throws on it, so callers must keep the title
    // line out of this function.
    if (line.size() != COLUMNS * 16) {
        return values;
    }
    for (int column = 0; column < COLUMNS; ++column) {
        // Each field is the 15 characters at column x 16, which skips the comma. For example,
        // column 13 starts at offset 208. std::stoull skips leading blanks and stops at the first
        // trailing one.
        values.push_back(std::stoull(line.substr(column * 16, 15)));
    }
    return values;
}

// Waits until the file holds a header and `rows` rows after it.
bool waitForRows(const std::string& path, std::size_t rows,
                 std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The two extra lines are the "!New measurement started:" header and the title line. The
        // count covers the whole file, so earlier blocks in an appended file also count.
        if (readLines(path).size() >= rows + 2) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

unsigned long virtualSizeOf(int pid) {
    // The first field of statm is the total program size in pages; multiplying by the page size
    // gives bytes. If the file cannot be read, `pages` stays 0 and the result is 0.
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long pages = 0;
    statm >> pages;
    return pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
}

std::vector<std::string> serverArgs(int port, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--port", std::to_string(port)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(OperatorMeasurementFile, WrittenOnlyWithLogOn) {
    TempDir dir("ombrix-e2e-ops");
    const std::string logged = dir.path + "/logged.csv";
    const std::string silent = dir.path + "/silent.csv";
    ServerProcess withLog;
    // Two servers run at once. Only the one given `--log 1` is expected to create its stats file.
    ASSERT_TRUE(withLog.start(serverArgs(findFreePort(), {"--log", "1", "--stats", logged})));
    ServerProcess withoutLog;
    ASSERT_TRUE(withoutLog.start(serverArgs(findFreePort(), {"--stats", silent})));

    // Waiting for three rows from the logging server also gives the other server the same time in
    // which it could have written its file.
    ASSERT_TRUE(waitForRows(logged, 3)) << withLog.output();
    EXPECT_TRUE(withoutLog.running());
    EXPECT_FALSE(fileExists(silent)) << "a server without --log wrote its measurement file";

    std::vector<std::string> lines = readLines(logged);
    // Five lines are the header, the title and the three rows checked below.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ("!New measurement started:", lines[0]);
    EXPECT_EQ(titleLine, lines[1]);
    unsigned long long previousTime = 0;
    for (std::size_t i = 2; i < 5; ++i) {
        std::vector<unsigned long long> values = parseRow(lines[i]);
        ASSERT_EQ(static_cast<std::size_t>(COLUMNS), values.size()) << lines[i];
        // No clients: no traffic, no players, no projectiles (the cubes do
        // not count).
        for (int column = 1; column <= PROJECTILES; ++column) {
            EXPECT_EQ(0u, values[column]) << "column " << column << " of " << lines[i];
        }
        EXPECT_LT(values[CPU], 100u) << "an idle server";
        EXPECT_GT(values[MEMORY], 0u);
        // The first row has no predecessor, so the gap check starts with the second row and bounds
        // each step between 1000 and 3000 time units.
        if (previousTime) {
            EXPECT_GE(values[TIME], previousTime + 1000) << "rows about one second apart";
            EXPECT_LE(values[TIME], previousTime + 3000);
        }
        previousTime = values[TIME];
    }
}

TEST(OperatorMeasurementFile, EachRunAppendsItsOwnBlock) {
    TempDir dir("ombrix-e2e-ops");
    const std::string file = dir.path + "/runs.csv";
    for (int run = 0; run < 2; ++run) {
        ServerProcess server;
        ASSERT_TRUE(server.start(serverArgs(findFreePort(), {"--log", "1", "--stats", file})));
        // `before` is taken per run, so the loop waits for this run's header, title and one row.
        // If the deadline passes, the run is stopped without failing here.
        std::size_t before = readLines(file).size();
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (readLines(file).size() < before + 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        server.stop();
    }
    std::vector<std::string> lines = readLines(file);
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "!New measurement started:") {
            headers.push_back(i);
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(titleLine, lines[i + 1]);
        } else if (lines[i] != titleLine) {
            EXPECT_EQ(static_cast<std::size_t>(COLUMNS), parseRow(lines[i]).size()) << lines[i];
        }
    }
    ASSERT_EQ(2u, headers.size());
    EXPECT_EQ(0u, headers[0]);
    EXPECT_GE(headers[1], 3u) << "the first run wrote at least one row";
}

// The executable name sits in parentheses in /proc/<pid>/stat; blanks and
// ")" in it must not shift the memory column onto another field.
TEST(OperatorMeasurementFile, MemoryIsTheVirtualSizeWhateverTheExecutableName) {
    TempDir dir("ombrix-e2e-ops");
    const std::string oddName = dir.path + "/ombrix b) x";
    // The copy's name contains a blank and a ")". The shell command puts both paths in single
    // quotes so cp sees each as one argument.
    ASSERT_EQ(
        0, std::system(
               ("cp '" + std::string(testpaths::serverBinary()) + "' '" + oddName + "'").c_str()));
    for (const std::string& binary : {std::string(testpaths::serverBinary()), oddName}) {
        const std::string file = dir.path + "/memory.csv";
        // The file is removed before each binary runs, so the lines checked next belong to this
        // run alone.
        std::remove(file.c_str());
        ServerProcess server;
        ASSERT_TRUE(
            server.start(serverArgs(findFreePort(), {"--log", "1", "--stats", file}), binary));
        // Two rows put the second row at lines[3]. That row is read instead of the first one.
        ASSERT_TRUE(waitForRows(file, 2)) << binary << ": " << server.output();
        unsigned long system = virtualSizeOf(server.processId());
        std::vector<std::string> lines = readLines(file);
        std::vector<unsigned long long> values = parseRow(lines[3]);
        ASSERT_EQ(static_cast<std::size_t>(COLUMNS), values.size()) << lines[3];
        // The server's size is steady once it runs; a wrong field would be 0,
        // a page count or a start time.
        EXPECT_NEAR(static_cast<double>(system), static_cast<double>(values[MEMORY]), 1 << 20)
            << binary;
    }
}

// Whether `lines` appears as whole lines in `out` at or after `from`.
bool containsLines(const std::string& out, const std::string& lines, std::size_t from) {
    // Each occurrence at or after `from` is tried, and it counts only if it starts the output or
    // follows a newline. For example, in "x10\n" the expected "0\n" is rejected because it follows
    // '1'. The line end is not checked here; the expected strings end in "\n", which supplies it.
    for (std::size_t at = out.find(lines, from); at != std::string::npos;
         at = out.find(lines, at + 1)) {
        if (at == 0 || out[at - 1] == '\n') {
            return true;
        }
    }
    return false;
}

// Waits for the whole lines `expected` in what the server writes after
// `command` was typed.
::testing::AssertionResult answers(ServerProcess& server, const std::string& command,
                                   const std::string& expected) {
    // The output size is recorded before the command is written, so an answer to an earlier
    // command cannot satisfy this one. The output is then polled every 20 ms for up to 5 s.
    std::size_t before = server.standardOutput().size();
    server.writeInput(command + "\n");
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = server.standardOutput();
        if (containsLines(out, expected, before)) {
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionFailure()
           << "'" << command << "' was not answered with '" << expected << "'; output after it: '"
           << server.standardOutput().substr(before) << "'";
}

TEST(OperatorConsole, TypedCommandsAreAnsweredByTheRunningServer) {
    ServerProcess server;
    ASSERT_TRUE(server.start(serverArgs(findFreePort(), {})));
    ASSERT_TRUE(answers(server, "pl", "0\n"));
    EXPECT_TRUE(answers(server, "shots", "0\n"));
    EXPECT_TRUE(answers(server, "sc", "0 - 0\n"));
    EXPECT_TRUE(answers(server, "bw", "Type - up - down\nTCP - 0B - 0B\nUDP - 0B - 0B\n"));
    EXPECT_TRUE(answers(server, "pk", "Type - up - down\nTCP - 0 - 0\nUDP - 0 - 0\n"));
    // "players" is answered later while "Players" is not, so command names are case-sensitive.
    EXPECT_TRUE(answers(server, "Players", "unknown command\n"));
    // Two commands in one write: the reset runs first and the expected "0" is the answer to pl
    // that follows it.
    EXPECT_TRUE(answers(server, "reset all\npl", "0\n"));
    // With the "\n" that answers() appends, the server receives "sc\r\n".
    EXPECT_TRUE(answers(server, "sc\r", "0 - 0\n")) << "a line typed with CR LF";
    EXPECT_TRUE(server.running());
    EXPECT_EQ("", server.standardError());
}

TEST(OperatorConsole, CountsConnectedPlayersAndResetsThemWithTheirClientsTold) {
    int port = findFreePort();
    ServerProcess server;
    ASSERT_TRUE(server.start(serverArgs(port, {})));
    ASSERT_TRUE(server.waitForOutput("Listening")) << server.output();
    HeadlessClient first;
    HeadlessClient second;
    for (HeadlessClient* client : {&first, &second}) {
        client->connect("127.0.0.1", static_cast<unsigned short>(port));
        ASSERT_TRUE(client->waitForWelcome(5s));
    }
    // The count reflects both clients only once both Welcomes have arrived.
    ASSERT_TRUE(answers(server, "pl", "2\n"));

    // A message about the client's own ship; the first one is the snapshot
    // entry that follows the Welcome.
    auto ownInfo = [](HeadlessClient& client) {
        // Any ObjectInfo about the client's own id matches, over either transport. The
        // clearMessages call below makes the next match one sent after the reset.
        const uint64_t id = client.welcome()->id();
        return client.waitFor(
            [id](const HeadlessClient::Received& received) {
                return received.type == MessageTypes::OBJECT_INFO &&
                       received.as<Ombrix::ObjectInfo>().id() == id;
            },
            5s);
    };
    for (HeadlessClient* client : {&first, &second}) {
        ASSERT_TRUE(ownInfo(*client).has_value()) << "no snapshot entry about itself";
        client->clearMessages();
    }
    // Sent with writeInput rather than answers(), because the check is on what the clients
    // receive, not on console output.
    server.writeInput("ra\n");
    for (HeadlessClient* client : {&first, &second}) {
        auto own = ownInfo(*client);
        ASSERT_TRUE(own.has_value()) << "no state message after the reset";
        EXPECT_EQ(HeadlessClient::Transport::tcp, own->transport);
        EXPECT_FLOAT_EQ(100.0f, own->as<Ombrix::ObjectInfo>().playerdata().health());
    }

    second.disconnect();
    // Waiting for the "left" line ensures the disconnect has been processed before the players are
    // counted.
    ASSERT_TRUE(server.waitForOutput("left")) << server.output();
    EXPECT_TRUE(answers(server, "players", "1\n"));
}

TEST(OperatorConsole, EndOfInputLeavesTheServerRunning) {
    TempDir dir("ombrix-e2e-ops");
    const std::string file = dir.path + "/eof.csv";
    ServerProcess server;
    ASSERT_TRUE(server.start(serverArgs(findFreePort(), {"--log", "1", "--stats", file})));
    // Closing standard input sends end-of-file to the console reader. The server must keep running
    // and writing rows afterwards.
    server.closeInput();
    ASSERT_TRUE(waitForRows(file, 3)) << server.output();
    EXPECT_TRUE(server.running());
    EXPECT_EQ("", server.standardError());
}

TEST(OperatorPlot, DrawsTheFileOfARealRun) {
    TempDir dir("ombrix-e2e-ops");
    const std::string file = dir.path + "/real.csv";
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(serverArgs(findFreePort(), {"--log", "1", "--stats", file})));
        ASSERT_TRUE(waitForRows(file, 3)) << server.output();
    }
    const std::string png = dir.path + "/real.png";
    // Both paths are single-quoted for the shell that runs the plot tool. A zero exit status and a
    // valid picture are both required.
    CommandResult plot = runPlotStats("'" + file + "' -o '" + png + "'");
    ASSERT_EQ(0, plot.status) << plot.output;
    expectPicture(png);
}

} // namespace
