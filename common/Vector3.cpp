/*
 * Out-of-line Vector3 helpers: checked component access, text output and triangle normals.
 */
#include "Vector3.h"

#include <cstdio>

float Vector3::operator[](unsigned int i) const {
    switch (i) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        return z;
    default:
        std::fputs("Index out of bounds (Vector3)\n", stdout);
        return 0.0f;
    }
}

std::string Vector3::toString() const {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "(%f,%f,%f)", x, y, z);
    // snprintf truncates to the 256-byte buffer if the text would be longer.
    return buffer;
}

void Vector3::print() const {
    std::fputs(toString().c_str(), stdout);
}

Vector3 ComputeNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
    // The sign depends on winding: swapping b and c flips the normal.
    Vector3 n = (a - b).crossProduct(a - c);
    n.normalise();
    return n;
}
