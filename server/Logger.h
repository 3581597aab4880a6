#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Traffic channels: index of every counter and rate array below.
enum LogChannel {
    TCP_SENT = 0,     // written by the server over TCP
    TCP_RECEIVED = 1, // received by the server over TCP
    UDP_SENT = 2,     // sent by the server as UDP datagrams
    UDP_RECEIVED = 3, // received by the server as UDP datagrams
};

// Counts network traffic by channel (socket operations called "packages",
// protocol messages, bytes) and rolls the counts into per-second rates.
//
// Threads: the I/O thread adds to the *_RECEIVED counters while the main thread
// adds to the *_SENT ones and reads all of them; the counters are therefore
// relaxed atomics (no lock, no allocation). Rates, snapshots and lastCalcTime
// belong to the main thread.
//
// Counting, from any packet path:
//     Logger* log = Logger::getInstance();
//     Logger::add(log->packages, UDP_RECEIVED, 1);
//     Logger::add(log->bytes, UDP_RECEIVED, size);
class Logger {
public:
    static constexpr int channelCount = 4;
    using Counters = std::atomic<uint64_t>[channelCount];

    // Created on first use, never destroyed.
    static Logger* getInstance();

    static void add(Counters& counters, LogChannel channel, uint64_t amount) {
        counters[channel].fetch_add(amount, std::memory_order_relaxed);
    }

    static uint64_t read(const Counters& counters, LogChannel channel) {
        return counters[channel].load(std::memory_order_relaxed);
    }

    // Roll-over at the current wall-clock time; called once per game tick.
    void calcPrS();
    // Roll-over at `nowMs`: only once more than 1000 ms have passed since the last one.
    void calcPrS(uint64_t nowMs);

    // Measurement file name; the count of rows written is kept, so a new name
    // gets no header of its own.
    void setFileToWriteTo(std::string name);
    // Appends one row (time, the twelve rates, players, projectiles, CPU,
    // memory) to the measurement file, preceded by the header on the first row
    // of this run. A file that cannot be opened is skipped silently.
    void writeMeasurementToFile();

    // Test-only: zeroes every counter, rate and snapshot and restarts the rate
    // window at `nowMs`, since tests in one executable share the singleton.
    void resetForTest(uint64_t nowMs);

    // Rates as of the last roll-over, per channel.
    float packagesPerSecond[channelCount];
    float messagesPerSecond[channelCount];
    float bytesPerSecond[channelCount];

    std::string fileToWriteTo = "log.csv"; // measurement file
    int32_t measurementsWritten = 0;       // rows of this run; 0: header still due

    // Totals since start; they only grow.
    Counters packages; // socket operations
    Counters messages;
    Counters bytes;

    uint64_t lastCalcTime; // ms (Timer::getCurrentTime clock) of the last roll-over

    // Totals as they were at the last roll-over.
    uint64_t lastPackages[channelCount];
    uint64_t lastMessages[channelCount];
    uint64_t lastBytes[channelCount];

private:
    explicit Logger(uint64_t nowMs);
};
