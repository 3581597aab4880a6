#include "ResourceMonitor.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A clock and a CPU-time source the test moves by hand.
struct FakeProcess {
    std::time_t now = 1000;
    float user = 0.0f;
    float system = 0.0f;
    bool usageAvailable = true;

    ResourceMonitor monitor(const std::string& statPath = "/proc/self/stat") {
        return ResourceMonitor(
            statPath, [this] { return now; },
            [this](float& u, float& s) {
                if (!usageAvailable) {
                    return false;
                }
                u = user;
                s = system;
                return true;
            });
    }
};

TEST(ResourceMonitorCpu, SecondReadingInSameSecondKeepsValueAndBaseline) {
    FakeProcess process;
    process.user = 1.0f;
    ResourceMonitor monitor = process.monitor();

    process.now += 1;
    process.user = 1.5f;
    EXPECT_EQ(50, monitor.GetCPUusage());

    process.user = 1.9f; // same calendar second
    EXPECT_EQ(50, monitor.GetCPUusage());

    // Measured from the reading at 1.5 s, not from the ignored one at 1.9 s.
    process.now += 1;
    process.user = 2.5f;
    EXPECT_EQ(100, monitor.GetCPUusage());
}

TEST(ResourceMonitorCpu, FirstReadingMeasuresFromConstruction) {
    FakeProcess process;
    process.user = 30.0f; // spent before the monitor existed: not counted
    process.system = 5.0f;
    ResourceMonitor monitor = process.monitor();
    EXPECT_EQ(0, monitor.GetCPUusage()) << "same second as construction";

    process.now += 2;
    process.user += 0.5f;
    EXPECT_EQ(25, monitor.GetCPUusage());
}

TEST(ResourceMonitorCpu, PercentageOfEachSecond) {
    struct Case {
        const char* what;
        int seconds;
        float userDelta;
        float systemDelta;
        short expected;
    };
    const Case cases[] = {
        {"idle second", 1, 0.0f, 0.0f, 0},
        {"one busy core", 1, 1.0f, 0.0f, 100},
        {"system time counts too", 1, 0.25f, 0.25f, 50},
        {"two busy threads", 1, 1.0f, 1.0f, 200},
        {"truncated, not rounded", 1, 0.339f, 0.0f, 33},
        {"divided by whole seconds", 2, 1.0f, 0.0f, 50},
    };
    for (const Case& c : cases) {
        FakeProcess process;
        process.user = 10.0f;
        process.system = 2.0f;
        ResourceMonitor monitor = process.monitor();
        process.now += c.seconds;
        process.user += c.userDelta;
        process.system += c.systemDelta;
        EXPECT_EQ(c.expected, monitor.GetCPUusage()) << c.what;
    }
}

TEST(ResourceMonitorCpu, UnavailableUsageOrClockStepBackKeepsLastValue) {
    FakeProcess process;
    ResourceMonitor monitor = process.monitor();
    process.now += 1;
    process.user = 0.75f;
    ASSERT_EQ(75, monitor.GetCPUusage());

    process.usageAvailable = false;
    process.now += 1;
    EXPECT_EQ(75, monitor.GetCPUusage());

    process.usageAvailable = true;
    process.now -= 5;
    process.user = 3.0f;
    EXPECT_EQ(75, monitor.GetCPUusage());
}

double processCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// One reading through the real process clock and CPU time: a second spent
// spinning reads the CPU share the process really got (about 100 on an idle
// machine; the build machine is shared, so the bounds come from getrusage).
TEST(ResourceMonitorCpu, RealBusySecondReadsItsCpuShare) {
    std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) {
    }
    double beforeConstruction = processCpuSeconds();
    ResourceMonitor monitor;
    double afterConstruction = processCpuSeconds();
    std::time_t constructed = std::time(nullptr);
    volatile unsigned long spin = 0;
    while (std::time(nullptr) == constructed) {
        spin = spin + 1;
    }
    double beforeReading = processCpuSeconds();
    short usage = monitor.GetCPUusage();
    double afterReading = processCpuSeconds();

    if (std::time(nullptr) != constructed + 1) {
        GTEST_SKIP() << "the machine stalled for a whole second";
    }
    EXPECT_GE(usage, static_cast<int>(100 * (beforeReading - afterConstruction)) - 1);
    EXPECT_LE(usage, static_cast<int>(100 * (afterReading - beforeConstruction)) + 1);
    EXPECT_GE(usage, 10) << "a spinning second cannot read as idle";
}

unsigned long systemVirtualSize() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
}

TEST(ResourceMonitorMemory, EqualsTheSystemsVirtualSize) {
    ResourceMonitor monitor;
    unsigned long reported = monitor.GetMemoryUsage();
    EXPECT_EQ(systemVirtualSize(), reported);
    EXPECT_GT(reported, 0UL);
}

TEST(ResourceMonitorMemory, FollowsATouchedAllocation) {
    ResourceMonitor monitor;
    unsigned long before = monitor.GetMemoryUsage();
    const std::size_t size = 64u << 20;
    // Mapped directly: malloc (and a sanitizer's allocator) may keep freed
    // memory mapped, which would make the release invisible.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    std::memset(block, 1, size);
    unsigned long during = monitor.GetMemoryUsage();
    EXPECT_EQ(systemVirtualSize(), during);
    EXPECT_GE(during, before + size);
    munmap(block, size);
    EXPECT_LT(monitor.GetMemoryUsage(), during);
}

// A stand-in for /proc/<pid>/stat whose content the test sets.
class StatFile {
public:
    void write(const std::string& content) const { ASSERT_TRUE(writeFile(path, content)); }

    TempDir dir{"ombrix-stat"};
    std::string path = dir.file("stat");
};

// A stat line with `name` as the executable name: every numeric field k holds
// k * 1000 except the virtual size (field 23), so a shifted read is visible.
// Fields from `lastField` on are left out.
std::string statLine(const std::string& name, const std::string& virtualSize, int lastField = 52) {
    std::ostringstream line;
    line << "4242 (" << name << ") S";
    for (int field = 4; field <= lastField; ++field) {
        line << ' ' << (field == 23 ? virtualSize : std::to_string(field * 1000));
    }
    line << '\n';
    return line.str();
}

TEST(ResourceMonitorMemory, NamesWithBlanksAndParenthesesDoNotShiftTheFields) {
    const char* names[] = {"ombrix-server", "ombrix server", "a) b (c) d", ") ) )", ""};
    StatFile file;
    ResourceMonitor monitor(file.path);
    for (const char* name : names) {
        file.write(statLine(name, "987654321"));
        EXPECT_EQ(987654321UL, monitor.GetMemoryUsage()) << "name: " << name;
    }
}

TEST(ResourceMonitorMemory, UnreadableOrMalformedFileReturnsLastValue) {
    StatFile file;
    ResourceMonitor monitor(file.path);
    file.write("");
    EXPECT_EQ(0UL, monitor.GetMemoryUsage()) << "nothing read yet";

    file.write(statLine("server", "123456789"));
    ASSERT_EQ(123456789UL, monitor.GetMemoryUsage());

    const std::string malformed[] = {
        "",
        "4242 server S 1 2 3\n",                       // no parenthesised name
        statLine("server", "555", 22),                 // ends before the size
        statLine("server", "12x4"),                    // not a number
        statLine("server", "-5"),                      // negative
        statLine("server", "99999999999999999999999"), // out of range
    };
    for (const std::string& content : malformed) {
        file.write(content);
        EXPECT_EQ(123456789UL, monitor.GetMemoryUsage()) << "content: " << content;
    }

    ResourceMonitor missing("/nonexistent/ombrix/stat");
    EXPECT_EQ(0UL, missing.GetMemoryUsage());
}

} // namespace
