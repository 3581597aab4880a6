#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real ombrix-server child process for end-to-end tests: its standard
// output and error are collected line by line, its standard input can be
// written (operator commands).
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `binary` with `args`; false when the process could not start.
    bool start(const std::vector<std::string>& args, const std::string& binary = std::string());

    // Waits until the combined output contains `text`; true when it does.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Everything the process has written so far (stdout and stderr).
    std::string output() const;
    std::string standardOutput() const;
    std::string standardError() const;

    void writeInput(const std::string& text);
    void closeInput();

    // Waits for the process to end; returns its exit status, or -1 on
    // timeout, or 128 + signal number when a signal ended it.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Ends the process (SIGTERM, then SIGKILL) and waits for it; fails the
    // running test if a sanitizer build of the server reported anything.
    void stop();

    bool running() const { return pid > 0 && exitStatus < 0; }
    int processId() const { return pid; }

private:
    void readLoop(int fd, std::string* target);

    int pid = -1;
    int exitStatus = -1;
    int stdinFd = -1;
    bool reportChecked = false; // sanitizer output already examined
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string stdoutText;
    std::string stderrText;
    std::string combined;
    std::thread stdoutReader;
    std::thread stderrReader;
};

// A port number that is free for both TCP and UDP on loopback right now.
int findFreePort();
