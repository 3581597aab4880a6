/*
 * Holds the traffic statistics singleton. Packet paths add to the atomic totals. calcPrS turns the
 * growth of each total since the last roll-over into per-second rates, and writeMeasurementToFile
 * appends those rates, with scene and resource figures, as one CSV row. Rates change only at a
 * roll-over, so a row shows the last completed window, not the moment it is written. The
 * constructor and resetForTest zero the state through the same path.
 */
#include "Logger.h"

#include "ResourceMonitor.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "Timer.h"

#include <climits>
#include <cstdio>
#include <utility>

namespace {

// One title per column, in the order writeMeasurementToFile prints the values: channels run
// TCP_SENT, TCP_RECEIVED, UDP_SENT, UDP_RECEIVED within each group. Each title is padded to the 15
// characters of the %15 fields.
const char* const measurementTitles[] = {
    "time           ", "tcp_sent pkg   ", "tcp_rcvd pkg   ", "udp_sent pkg   ", "udp_rcvd pkg   ",
    "tcp_sent bw    ", "tcp_rcvd bw    ", "udp_sent bw    ", "udp_rcvd bw    ", "tcp_sent msg   ",
    "tcp_rcvd msg   ", "udp_sent msg   ", "udp_rcvd msg   ", "players        ", "projectiles    ",
    "CPU            ", "MEMORY         ",
};

// Truncated toward zero; a rate beyond the 32-bit column is pinned to its end
// rather than converted with undefined result.
int rateColumn(float rate) {
    // The float literal rounds to 2^31, so a rate of exactly 2147483648 or more, such as 3e9 bytes
    // per second, prints as INT_MAX.
    if (rate >= 2147483647.0f) {
        return INT_MAX;
    }
    if (rate <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(rate);
}

int listSize(int type) {
    return static_cast<int>(SceneGraph::getInstance()->countOfType(type));
}

} // namespace

Logger* Logger::getInstance() {
    static Logger* instance = new Logger(Timer::getCurrentTime());
    return instance;
}

Logger::Logger(uint64_t nowMs) {
    resetForTest(nowMs);
}

void Logger::resetForTest(uint64_t nowMs) {
    for (int i = 0; i < channelCount; ++i) {
        packagesPerSecond[i] = 0.0f;
        messagesPerSecond[i] = 0.0f;
        bytesPerSecond[i] = 0.0f;
        packages[i].store(0, std::memory_order_relaxed);
        messages[i].store(0, std::memory_order_relaxed);
        bytes[i].store(0, std::memory_order_relaxed);
        lastPackages[i] = 0;
        lastMessages[i] = 0;
        lastBytes[i] = 0;
    }
    lastCalcTime = nowMs;
}

void Logger::calcPrS() {
    calcPrS(Timer::getCurrentTime());
}

void Logger::calcPrS(uint64_t nowMs) {
    uint64_t elapsed = nowMs - lastCalcTime;
    // A window of exactly 1000 ms still waits: with the last roll-over at 5000, a call at 6000
    // returns and one at 6001 rolls over.
    if (elapsed <= 1000) {
        return;
    }
    // Example: 2000 ms elapsed gives a factor of 0.5, so 300 bytes gained in the window become 150
    // bytes per second.
    float factor = 1000.0f / static_cast<float>(elapsed);
    for (int i = 0; i < channelCount; ++i) {
        uint64_t p = packages[i].load(std::memory_order_relaxed);
        uint64_t m = messages[i].load(std::memory_order_relaxed);
        uint64_t b = bytes[i].load(std::memory_order_relaxed);
        packagesPerSecond[i] = static_cast<float>(p - lastPackages[i]) * factor;
        messagesPerSecond[i] = static_cast<float>(m - lastMessages[i]) * factor;
        bytesPerSecond[i] = static_cast<float>(b - lastBytes[i]) * factor;
        // Snapshots move only at a roll-over, so traffic counted during skipped calls falls into
        // the next window instead of being lost.
        lastPackages[i] = p;
        lastMessages[i] = m;
        lastBytes[i] = b;
    }
    lastCalcTime = nowMs;
}

void Logger::setFileToWriteTo(std::string name) {
    fileToWriteTo = std::move(name);
}

void Logger::writeMeasurementToFile() {
    // Opened and closed per row: every row is on disk at once and the file
    // may be moved away between rows.
    FILE* file = std::fopen(fileToWriteTo.c_str(), "a+");
    if (!file) {
        return;
    }
    // The header is due only before the first row actually written, since the count below grows
    // only after a successful open.
    if (measurementsWritten == 0) {
        std::fputs("!New measurement started:\n", file);
        for (const char* title : measurementTitles) {
            std::fprintf(file, "%s,", title);
        }
        std::fputs("\n", file);
    }
    // The time column is the moment of writing, not lastCalcTime.
    std::fprintf(file, "%15llu", static_cast<unsigned long long>(Timer::getCurrentTime()));
    // Groups are packages, then bytes, then messages, matching the title order.
    for (const float* rates : {packagesPerSecond, bytesPerSecond, messagesPerSecond}) {
        for (int i = 0; i < channelCount; ++i) {
            std::fprintf(file, ",%15d", rateColumn(rates[i]));
        }
    }
    std::fprintf(file, ",%15d", listSize(SceneGraphType::PLAYER));
    std::fprintf(file, ",%15d", listSize(SceneGraphType::PROJECTILE));
    ResourceMonitor* monitor = ResourceMonitor::getInstance();
    std::fprintf(file, ",%15d", static_cast<int>(monitor->GetCPUusage()));
    std::fprintf(file, ",%15lu", monitor->GetMemoryUsage());
    std::fputs(",\n", file);
    std::fclose(file);
    // Counted only after a row reached the file, so a run whose file never opens still writes the
    // header on its first success.
    ++measurementsWritten;
}
