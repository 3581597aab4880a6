/*
 * Shell helpers for tests of command-line tools. runCommand reads a popen pipe to its end and
 * decodes the pclose status; runPlotStats builds the plot-stats command on top of it;
 * expectPicture checks the file that was written.
 */
#include "ToolCommand.h"

#include "TempDir.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

CommandResult runCommand(const std::string& command) {
    CommandResult result{-1, ""};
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
    // A child ended by a signal reports -1, the same as a command that never ran.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult runPlotStats(const std::string& arguments) {
    // The script's "env python3" may be a slow version-manager shim; the system
    // interpreter (installed by scripts/install-deps.sh) runs it as well.
    const std::string interpreter = fileExists("/usr/bin/python3") ? "/usr/bin/python3 " : "";
    // The script path is wrapped in single quotes to survive spaces, and 2>&1 folds error output
    // into the collected result.
    return runCommand(interpreter + "'" + testpaths::sourceDir() + "/tools/plot-stats' " +
                      arguments + " 2>&1");
}

void expectPicture(const std::string& path) {
    ASSERT_TRUE(fileExists(path)) << path << " was not written";
    std::string content = readFile(path);
    EXPECT_EQ(0u, content.rfind("\x89PNG\r\n\x1a\n", 0)) << path << " is not a PNG";
    EXPECT_GT(content.size(), 20000u) << path << " is too small to hold six panels";
}
