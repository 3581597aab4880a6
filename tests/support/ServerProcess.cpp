/*
 * Runs the server as a forked child wired to three pipes and gathers its output on two reader
 * threads. Each reader appends chunks under one mutex to its own stream's text and to the combined
 * text, then wakes waitForOutput. waitForExit polls waitpid and joins the readers once the child
 * is reaped. stop escalates signals, closes stdin, joins, and scans standard error once.
 * findFreePort keeps a kernel-chosen TCP port only if UDP binds it too.
 */
#include "ServerProcess.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::start(const std::vector<std::string>& args, const std::string& binary) {
    // An empty binary means the server path from testpaths.
    std::string path = binary.empty() ? testpaths::serverBinary() : binary;
    int out[2], err[2], in[2];
    // Close-on-exec, so a later child does not hold this one's pipes open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    pid = fork();
    if (pid < 0) {
        return false;
    }
    // In the child the pipe ends become fds 0, 1 and 2, and every original descriptor is closed
    // before execv. A failed exec exits 127, while start has already returned true in the parent.
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) {
            close(fd);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes the ends the child uses, so each reader sees end of file once the child
    // side has closed its own.
    close(out[1]);
    close(err[1]);
    close(in[0]);
    stdinFd = in[1];
    // A dead child must not kill the test with SIGPIPE when we write to it.
    signal(SIGPIPE, SIG_IGN);
    stdoutReader = std::thread(&ServerProcess::readLoop, this, out[0], &stdoutText);
    stderrReader = std::thread(&ServerProcess::readLoop, this, err[0], &stderrText);
    return true;
}

void ServerProcess::readLoop(int fd, std::string* target) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        // End of file or a read error ends the loop, and the read end is closed by the thread that
        // read it.
        if (n <= 0) {
            break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        target->append(buffer, static_cast<size_t>(n));
        combined.append(buffer, static_cast<size_t>(n));
        changed.notify_all();
    }
    close(fd);
}

bool ServerProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout,
                            [&] { return combined.find(text) != std::string::npos; });
}

std::string ServerProcess::output() const {
    std::lock_guard<std::mutex> lock(mutex);
    return combined;
}

std::string ServerProcess::standardOutput() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stdoutText;
}

std::string ServerProcess::standardError() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stderrText;
}

void ServerProcess::writeInput(const std::string& text) {
    if (stdinFd >= 0) {
        ssize_t ignored = write(stdinFd, text.data(), text.size());
        (void)ignored;
    }
}

void ServerProcess::closeInput() {
    if (stdinFd >= 0) {
        close(stdinFd);
        stdinFd = -1;
    }
}

int ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        // A process never started, or a failed fork, gives the initial -1; an already reaped child
        // gives its cached status.
        return exitStatus;
    }
    if (exitStatus >= 0) {
        return exitStatus;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A death by signal maps to 128 plus the signal: SIGKILL (9) gives 137 and SIGTERM
            // (15) gives 143.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (stdoutReader.joinable()) {
                stdoutReader.join();
            }
            if (stderrReader.joinable()) {
                stderrReader.join();
            }
            return exitStatus;
        }
        // Polls every 10 ms. The -1 on timeout leaves the child unreaped, so a later call can
        // still collect it.
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// A sanitizer build of the server reports its findings on standard error;
// any such report fails the test that ran the server.
void failOnSanitizerReport(const std::string& errors) {
    for (const char* marker :
         {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        if (errors.find(marker) != std::string::npos) {
            ADD_FAILURE() << "sanitizer report from the server:\n" << errors;
            return;
        }
    }
}

} // namespace

void ServerProcess::stop() {
    if (pid > 0 && exitStatus < 0) {
        kill(pid, SIGTERM);
        if (waitForExit(std::chrono::seconds(5)) < 0) {
            kill(pid, SIGKILL);
            waitForExit(std::chrono::seconds(5));
        }
    }
    closeInput();
    if (stdoutReader.joinable()) {
        stdoutReader.join();
    }
    if (stderrReader.joinable()) {
        stderrReader.join();
    }
    // reportChecked limits the scan to one per process, so the destructor's stop after an explicit
    // stop adds no second failure.
    if (pid > 0 && !reportChecked) {
        reportChecked = true;
        failOnSanitizerReport(standardError());
    }
}

int findFreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        // Port 0 lets the kernel choose; getsockname then reads the chosen number back into addr.
        addr.sin_port = 0;
        if (bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(tcp);
            continue;
        }
        socklen_t len = sizeof(addr);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len);
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        // The UDP bind reuses addr, which now holds that port. Both sockets are closed before
        // returning, so the port is only known free at this moment.
        bool udpFree = bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(udp);
        close(tcp);
        if (udpFree) {
            return ntohs(addr.sin_port);
        }
    }
    return -1;
}
