/*
 * Builds 4×4 column-major matrices from arrays and formats them row by row as text for the debug
 * console.
 */
#include "Matrix4.h"

#include "Debug.h"

#include <cstdio>

Matrix4::Matrix4(const float* values) {
    for (int i = 0; i < 16; ++i) {
        m[i] = values[i];
    }
}

std::string Matrix4::toString() const {
    char buffer[1024];
    // Printed row r takes m[r], m[r + 4], m[r + 8] and m[r + 12], so the translation appears in
    // the last column of the first three rows.
    std::snprintf(buffer, sizeof(buffer),
                  "| %f | %f | %f | %f |\n| %f | %f | %f | %f |\n| %f | %f | %f | %f |\n"
                  "| %f | %f | %f | %f |",
                  m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14], m[3],
                  m[7], m[11], m[15]);
    return buffer;
}

void Matrix4::print() const {
    DebugPrint("%s", toString().c_str());
}
