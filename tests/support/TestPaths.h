#pragma once

// Paths the build hands to the tests.
namespace testpaths {
inline const char* serverBinary() { return OMBRIX_SERVER_PATH; }
inline const char* sourceDir() { return OMBRIX_SOURCE_DIR; }
inline const char* binaryDir() { return OMBRIX_BINARY_DIR; }
} // namespace testpaths
