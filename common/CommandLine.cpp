#include "CommandLine.h"

#include <iostream>

namespace po = boost::program_options;

int CommandLine::parse(int argc, char* argv[], const po::options_description& desc,
                       const char* program, po::variables_map& values) {
    try {
        // No positional arguments: a stray word (say, a bare port number) is
        // an error rather than silently ignored.
        po::positional_options_description none;
        po::store(po::command_line_parser(argc, argv).options(desc).positional(none).run(), values);
        po::notify(values);
    } catch (const po::error& e) {
        std::cerr << program << ": " << e.what() << " (try --help)" << std::endl;
        return 2;
    }
    if (values.count("help")) {
        std::cout << desc << "\n";
        return 1;
    }
    return -1;
}
