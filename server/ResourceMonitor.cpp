/*
 * ResourceMonitor reads process CPU time through a replaceable usage source and virtual size from
 * a stat file. It keeps the last good value of each, so a failed read returns the previous answer.
 * CPU readings are deltas against a baseline sample that moves only when a reading succeeds.
 */
#include "ResourceMonitor.h"

#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace {
// Fields of the stat line after the executable name: the state is field 3,
// the virtual size field 23.
constexpr int fieldsBeforeVirtualSize = 23 - 3;
} // namespace

ResourceMonitor* ResourceMonitor::getInstance() {
    static ResourceMonitor* instance = new ResourceMonitor();
    return instance;
}

ResourceMonitor::ResourceMonitor(std::string statPath, ClockSource clock, UsageSource usage)
    : statPath(std::move(statPath)), clock(std::move(clock)), usage(std::move(usage)) {
    if (!this->clock) {
        this->clock = [] { return std::time(nullptr); };
    }
    if (!this->usage) {
        this->usage = &ResourceMonitor::readProcessUsage;
    }
    lastSample = {this->clock(), 0.0f, 0.0f};
    // If CPU time cannot be read now, the baseline is zero seconds, so the first reading divides
    // all CPU used since process start by the time since construction.
    if (!this->usage(lastSample.userSeconds, lastSample.systemSeconds)) {
        lastSample.userSeconds = 0.0f;
        lastSample.systemSeconds = 0.0f;
    }
}

bool ResourceMonitor::readProcessUsage(float& userSeconds, float& systemSeconds) {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return false;
    }
    userSeconds = static_cast<float>(usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1000000.0);
    systemSeconds = static_cast<float>(usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1000000.0);
    return true;
}

short ResourceMonitor::GetCPUusage() {
    float user = 0.0f;
    float system = 0.0f;
    if (!usage(user, system)) {
        return cpuUsage;
    }
    std::time_t now = clock();
    float elapsed = static_cast<float>(std::difftime(now, lastSample.time));
    // Readings within the same calendar second give an elapsed time of 0 and would divide by zero.
    if (!(elapsed > 0.0f)) {
        return cpuUsage;
    }
    float used = (user - lastSample.userSeconds) + (system - lastSample.systemSeconds);
    // Example: 1.5 CPU seconds over 2 seconds gives 75, while two threads busy for those 2 seconds
    // give 200.
    cpuUsage = static_cast<short>(100.0f * used / elapsed);
    lastSample = {now, user, system};
    return cpuUsage;
}

bool ResourceMonitor::parseVirtualSize(const std::string& statLine, unsigned long& bytes) {
    // The name in parentheses may itself hold blanks and ")", so counting
    // starts after the last ")".
    std::string::size_type nameEnd = statLine.rfind(')');
    if (nameEnd == std::string::npos) {
        return false;
    }
    std::istringstream fields(statLine.substr(nameEnd + 1));
    std::string skipped;
    // After the last ')' the first token is field 3, so skipping 20 tokens leaves the next one at
    // field 23.
    for (int i = 0; i < fieldsBeforeVirtualSize; ++i) {
        if (!(fields >> skipped)) {
            return false;
        }
    }
    std::string value;
    // Digits only, because operator>> into unsigned long would accept a leading minus and wrap it.
    if (!(fields >> value) || value.empty() ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    std::istringstream number(value);
    unsigned long parsed = 0;
    // A value too large for unsigned long fails here.
    if (!(number >> parsed)) {
        return false;
    }
    bytes = parsed;
    return true;
}

unsigned long ResourceMonitor::GetMemoryUsage() {
    std::ifstream file(statPath);
    std::string line;
    unsigned long bytes = 0;
    if (file && std::getline(file, line) && parseVirtualSize(line, bytes)) {
        memoryUsage = bytes;
    }
    return memoryUsage;
}
