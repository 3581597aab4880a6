#pragma once

#include "Matrix3.h"
#include "Vector3.h"

#include <string>

// Four floats, scalar part first. Orientations are unit quaternions by convention; only
// rotate, toRotationMatrix and computeW rely on it.
class Quaternion {
public:
    float w;
    float x;
    float y;
    float z;

    Quaternion() : w(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
    Quaternion(float w, float x, float y, float z) : w(w), x(x), y(y), z(z) {}
    // Not normalised.
    Quaternion(float w, const Vector3& v) : w(w), x(v.x), y(v.y), z(v.z) {}
    // Shortest-arc rotation carrying `from` onto `to`; opposite or zero vectors give (0, 0, 0, 0).
    Quaternion(const Vector3& from, const Vector3& to);

    Quaternion operator+(const Quaternion& o) const {
        return Quaternion(w + o.w, x + o.x, y + o.y, z + o.z);
    }
    Quaternion operator-(const Quaternion& o) const {
        return Quaternion(w - o.w, x - o.x, y - o.y, z - o.z);
    }
    Quaternion operator-() const { return Quaternion(-w, -x, -y, -z); }
    Quaternion operator*(const float& s) const { return Quaternion(w * s, x * s, y * s, z * s); }

    // Hamilton product this·o.
    Quaternion operator*(const Quaternion& o) const {
        return Quaternion(
            w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w);
    }

    // Conjugate.
    Quaternion operator~() const { return negation(); }
    // Conjugate (despite the name, w keeps its sign).
    Quaternion negation() const { return Quaternion(w, -x, -y, -z); }

    // Exact comparison, no tolerance.
    bool operator==(const Quaternion& o) const {
        return w == o.w && x == o.x && y == o.y && z == o.z;
    }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }

    float lengthSquared() const { return w * w + x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }

    float dotProduct(const Quaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
    static float dotProduct(const Quaternion& a, const Quaternion& b) { return a.dotProduct(b); }

    // Scales to unit length unless the length is at most 1e-8 (or not a number), in which
    // case the quaternion stays as it is. Returns the length before scaling.
    float normalise() {
        float len = length();
        if (len > 1e-8f) {
            float inv = 1.0f / len;
            w *= inv;
            x *= inv;
            y *= inv;
            z *= inv;
        }
        return len;
    }

    // The negative scalar part that makes the vector part a unit quaternion (0 if none does).
    float computeW() const;
    // The n-th power of this rotation; near-identity rotations give the identity.
    Quaternion exponentiation(int n) const;

    // angle in radians; the axis is used as given, the result is not normalised.
    static Quaternion FromAxisAngle(float angle, const Vector3& axis);
    // Angles in degrees about x, then y, then z (the product X·Y·Z); normalised.
    static Quaternion FromEuler(float a, float b, float c);
    // Interpolates along the shorter arc; the result is not normalised.
    static Quaternion Slerp(const Quaternion& q1, const Quaternion& q2, const float& t);

    Matrix3 toRotationMatrix() const;

    // v turned by this (unit) rotation, i.e. q·(0, v)·conj(q) without the two full products.
    Vector3 rotate(const Vector3& v) const {
        Vector3 u(x, y, z);
        return v * (2.0f * w * w - 1.0f) + u * (2.0f * u.dotProduct(v)) +
               u.crossProduct(v) * (2.0f * w);
    }

    // The vector part plus v; w is ignored.
    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    // The Hamilton product (0, v)·this. Not interchangeable with v * q.
    Quaternion operator*(const Vector3& v) const {
        Vector3 u(x, y, z);
        return Quaternion(-u.dotProduct(v), v * w + v.crossProduct(u));
    }

    std::string toString() const;
    // Writes toString() to standard output without a line end.
    void print() const;
};

inline Quaternion operator*(const float& s, const Quaternion& q) {
    return q * s;
}

// The Hamilton product q·(0, v). Not interchangeable with q * v.
inline Quaternion operator*(const Vector3& v, const Quaternion& q) {
    Vector3 u(q.x, q.y, q.z);
    return Quaternion(-v.dotProduct(u), v * q.w + u.crossProduct(v));
}
