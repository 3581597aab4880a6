/*
 * Creates a unique /tmp directory with mkdtemp and removes it recursively on destruction. The
 * small file helpers report failure through an empty result or false rather than by throwing.
 */
#include "TempDir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in the buffer itself, so on success pattern holds the
    // created name.
    if (mkdtemp(&pattern[0]) != nullptr) {
        path = pattern;
    } else {
        ADD_FAILURE() << "no temporary directory " << pattern;
    }
}

TempDir::~TempDir() {
    if (!path.empty()) {
        std::error_code ignored; // nothing left to clean is no failure
        std::filesystem::remove_all(path, ignored);
    }
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Opened in binary mode so the bytes come back unchanged; a stream that failed to open yields
    // an empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    return !file.fail();
}
