#include "Logger.h"

#include "Timer.h"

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
    if (elapsed <= 1000) {
        return;
    }
    float factor = 1000.0f / static_cast<float>(elapsed);
    for (int i = 0; i < channelCount; ++i) {
        uint64_t p = packages[i].load(std::memory_order_relaxed);
        uint64_t m = messages[i].load(std::memory_order_relaxed);
        uint64_t b = bytes[i].load(std::memory_order_relaxed);
        packagesPerSecond[i] = static_cast<float>(p - lastPackages[i]) * factor;
        messagesPerSecond[i] = static_cast<float>(m - lastMessages[i]) * factor;
        bytesPerSecond[i] = static_cast<float>(b - lastBytes[i]) * factor;
        lastPackages[i] = p;
        lastMessages[i] = m;
        lastBytes[i] = b;
    }
    lastCalcTime = nowMs;
}
