/*
 * Builds 3×3 column-major matrices from arrays, turns their rotation into a quaternion, and
 * formats them as text for the debug console. CalcRotation reads elements through at(row, col), so
 * it follows the storage layout without indexing m directly.
 */
#include "Matrix3.h"

#include "Debug.h"
#include "Quaternion.h"

#include <cmath>
#include <cstdio>

Matrix3::Matrix3(const float* values) {
    for (int i = 0; i < 9; ++i) {
        m[i] = values[i];
    }
}

// Picks one of four formulas so that the square root and the divisor stay well away from zero, and
// the result keeps the sign that formula produces.
void Matrix3::CalcRotation(Quaternion* out) const {
    const float m00 = at(0, 0), m01 = at(0, 1), m02 = at(0, 2);
    const float m10 = at(1, 0), m11 = at(1, 1), m12 = at(1, 2);
    const float m20 = at(2, 0), m21 = at(2, 1), m22 = at(2, 2);
    const float trace = m00 + m11 + m22;
    // A positive trace makes sqrt(trace + 1) at least 1. For the identity: trace 3, s = 0.5 / 2 =
    // 0.25, w = 1 and x = y = z = 0.
    if (trace > 0.0001f) {
        float s = 0.5f / std::sqrt(trace + 1.0f);
        out->w = 0.25f / s;
        out->x = (m21 - m12) * s;
        out->y = (m02 - m20) * s;
        out->z = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        // Build from the largest diagonal element to keep the divisor away from zero;
        // ties fall through to the later branch.
        float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        // For a rotation matrix, 1 + m00 - m11 - m22 equals 4x², so s is 4|x| and x = 0.25 * s
        // recovers it. The other components come from the off-diagonal sums and differences
        // divided by s.
        out->w = (m21 - m12) / s;
        out->x = 0.25f * s;
        out->y = (m01 + m10) / s;
        out->z = (m02 + m20) / s;
    } else if (m11 > m22) {
        float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        out->w = (m02 - m20) / s;
        out->x = (m01 + m10) / s;
        out->y = 0.25f * s;
        out->z = (m12 + m21) / s;
    } else {
        float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        out->w = (m10 - m01) / s;
        out->x = (m02 + m20) / s;
        out->y = (m12 + m21) / s;
        out->z = 0.25f * s;
    }
}

std::string Matrix3::toString() const {
    char buffer[512];
    // Storage is column-major, so printed row r takes m[r], m[r + 3] and m[r + 6].
    std::snprintf(buffer, sizeof(buffer), "| %f | %f | %f |\n| %f | %f | %f |\n| %f | %f | %f |",
                  m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
    return buffer;
}

void Matrix3::print() const {
    DebugPrint("%s", toString().c_str());
}
