#pragma once

#include <string>
#include <vector>

// A fresh directory under /tmp, removed with everything in it when the object
// goes. `path` is empty (and the test failed) when none could be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ombrix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // `name` inside the directory.
    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

bool fileExists(const std::string& path);
// The whole content; empty when the file cannot be read.
std::string readFile(const std::string& path);
// The lines without their line ends; none when the file cannot be read.
std::vector<std::string> readLines(const std::string& path);
// Replaces the file's content; false when it could not be written.
bool writeFile(const std::string& path, const std::string& content);
