#pragma once

#include <functional>
#include <string>

// What `write` printed on standard output; nothing of it reaches the console.
std::string captureStdout(const std::function<void()>& write);
