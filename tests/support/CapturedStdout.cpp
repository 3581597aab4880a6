#include "CapturedStdout.h"

#include <gtest/gtest.h>

#include <cstdio>

std::string captureStdout(const std::function<void()>& write) {
    // Lines still buffered from before belong to nobody's capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    write();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
