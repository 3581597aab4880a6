#pragma once

#include <string>

struct CommandResult {
    int status;         // exit status; -1 when it did not run or did not exit
    std::string output; // what it wrote on standard output
};

// Runs `command` through the shell and collects its standard output.
CommandResult runCommand(const std::string& command);

// Runs tools/plot-stats with `arguments` (quoted as the shell needs them);
// the output holds its standard output and error.
CommandResult runPlotStats(const std::string& arguments);

// Fails the test unless `path` holds a PNG worth looking at: the signature and
// more than a blank canvas.
void expectPicture(const std::string& path);
