#pragma once

#include <boost/program_options.hpp>

// Shared command-line handling of the server and the tools: long options in
// the library's default style, no positional words, "--help" prints the list.
class CommandLine {
public:
    // Parses and stores into `values` (notifying the bound variables).
    // Returns -1 to go on, or the exit status to end with: 1 after printing
    // the help, 2 after a one-line error on standard error.
    static int parse(int argc, char* argv[],
                     const boost::program_options::options_description& desc, const char* program,
                     boost::program_options::variables_map& values);
};
