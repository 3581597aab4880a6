#include "ConsoleReader.h"

#include "CommandQueue.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

void ConsoleReader::start() {
    // A read from the terminal by a background job would stop the whole
    // server (SIGTTIN stops every thread); ignored, the read fails with EIO
    // and the reader tries again later.
    if (isatty(STDIN_FILENO)) {
        std::signal(SIGTTIN, SIG_IGN);
    }
    std::thread([] { readLines(stdin); }).detach();
}

void ConsoleReader::readLines(std::FILE* in, std::chrono::milliseconds retryPause) {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (;;) {
        errno = 0;
        ssize_t length = getline(&buffer, &capacity, in);
        if (length < 0) {
            if (std::ferror(in) && (errno == EIO || errno == EINTR)) {
                std::clearerr(in);
                std::this_thread::sleep_for(retryPause);
                continue;
            }
            break;
        }
        std::string line(buffer, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        CommandQueue::push(std::move(line));
    }
    std::free(buffer);
}
