/*
 * Builds quaternions from vector pairs, axis-angle and Euler angles, and provides powers,
 * interpolation, matrix conversion and text output. Several results skip normalising; callers
 * normalise where they need unit length.
 */
#include "Quaternion.h"

#include <cmath>
#include <cstdio>

Quaternion::Quaternion(const Vector3& from, const Vector3& to) {
    Vector3 axis = from.crossProduct(to);
    // Cross product as the axis and |from||to| + from·to as w yield the half-angle once
    // normalised. From x to y: axis (0,0,1), w = 1, giving (0.707, 0, 0, 0.707), which is 90°
    // about z. Opposite vectors give all zeros, which normalise leaves unchanged.
    w = std::sqrt(from.lengthSquared() * to.lengthSquared()) + from.dotProduct(to);
    x = axis.x;
    y = axis.y;
    z = axis.z;
    normalise();
}

// Chooses the negative root. If the vector part is already longer than 1, t is below zero and the
// result is 0.
float Quaternion::computeW() const {
    float t = 1.0f - x * x - y * y - z * z;
    if (t < 0.0f) {
        return 0.0f;
    }
    return -std::sqrt(t);
}

Quaternion Quaternion::exponentiation(int n) const {
    Quaternion result;
    // Near w = ±1, sin(theta) approaches 0 and the division would blow up, so the identity is
    // returned instead. acos expects w to lie in [-1, 1].
    if (std::fabs(w) < 0.9999f) {
        float theta = std::acos(w);
        float scale = std::sin(n * theta) / std::sin(theta);
        result.w = std::cos(n * theta);
        result.x = x * scale;
        result.y = y * scale;
        result.z = z * scale;
    }
    return result;
}

Quaternion Quaternion::FromAxisAngle(float angle, const Vector3& axis) {
    float half = angle * 0.5f;
    return Quaternion(std::cos(half), axis * std::sin(half));
}

Quaternion Quaternion::FromEuler(float a, float b, float c) {
    // Degrees times π/180, halved because each quaternion uses half the rotation angle.
    const float halfDegree = 0.0174532925f * 0.5f;
    float s1 = std::sin(a * halfDegree), c1 = std::cos(a * halfDegree);
    float s2 = std::sin(b * halfDegree), c2 = std::cos(b * halfDegree);
    float s3 = std::sin(c * halfDegree), c3 = std::cos(c * halfDegree);
    Quaternion q(c1 * c2 * c3 - s1 * s2 * s3, s1 * c2 * c3 + c1 * s2 * s3,
                 c1 * s2 * c3 - s1 * c2 * s3, c1 * c2 * s3 + s1 * s2 * c3);
    q.normalise();
    return q;
}

Quaternion Quaternion::Slerp(const Quaternion& q1, const Quaternion& q2, const float& t) {
    const float epsilon = 1e-6f;
    float d = q1.dotProduct(q2);
    float s1;
    float s2;
    if (d >= epsilon) {
        // Almost identical orientations make sin(theta) nearly 0, so a plain linear blend is used
        // instead.
        if (1.0f - d <= epsilon) {
            s1 = 1.0f - t;
            s2 = t;
        } else {
            float theta = std::acos(d);
            float sinTheta = std::sin(theta);
            s1 = std::sin((1.0f - t) * theta) / sinTheta;
            s2 = std::sin(t * theta) / sinTheta;
        }
    } else {
        // Opposite hemisphere (or d not a number): blend from -q1 so the shorter arc is taken.
        if (1.0f + d <= epsilon) {
            // Nearly opposite orientations also make the sine vanish; t - 1 is -(1 - t), a linear
            // blend starting from -q1.
            s1 = t - 1.0f;
            s2 = t;
        } else {
            float theta = std::acos(-d);
            float sinTheta = std::sin(theta);
            s1 = std::sin((t - 1.0f) * theta) / sinTheta;
            s2 = std::sin(t * theta) / sinTheta;
        }
    }
    return q1 * s1 + q2 * s2;
}

// For the identity (1, 0, 0, 0), every product with x, y or z is 0, which leaves the identity
// matrix.
Matrix3 Quaternion::toRotationMatrix() const {
    float xx = x * x, yy = y * y, zz = z * z;
    float xy = x * y, xz = x * z, yz = y * z;
    float wx = w * x, wy = w * y, wz = w * z;
    // Arguments go column by column.
    return Matrix3(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), //
                   2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), //
                   2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy));
}

std::string Quaternion::toString() const {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "(%f, %f, %f, %f)", w, x, y, z);
    return buffer;
}

void Quaternion::print() const {
    // Goes to standard output, not through DebugPrint like the matrix classes.
    std::fputs(toString().c_str(), stdout);
}
