#pragma once

#include <cmath>
#include <string>

// Three floats: a position, velocity or direction in world units.
class Vector3 {
public:
    float x;
    float y;
    float z;

    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }

    // Dot product.
    float operator*(const Vector3& o) const { return dotProduct(o); }
    Vector3 operator*(const float& s) const { return Vector3(x * s, y * s, z * s); }

    Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vector3& operator*=(const float& s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    // Exact comparison, no tolerance.
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    // Partial orders: every component must compare strictly, so neither is lexicographic.
    bool operator<(const Vector3& o) const { return x < o.x && y < o.y && z < o.z; }
    bool operator>(const Vector3& o) const { return x > o.x && y > o.y && z > o.z; }

    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }
    float distanceSquared(const Vector3& o) const { return (*this - o).lengthSquared(); }
    float distance(const Vector3& o) const { return (*this - o).length(); }

    float dotProduct(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 crossProduct(const Vector3& o) const {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }

    // t is not clamped, so values outside [0, 1] extrapolate.
    static Vector3 lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }

    // Scales to unit length unless the length is at most 1e-8 (or not a number), in which
    // case the vector stays as it is. Returns the length before scaling.
    float normalise() {
        float len = length();
        if (len > 1e-8f) {
            *this *= 1.0f / len;
        }
        return len;
    }

    // 0, 1, 2 give x, y, z; any other index reports itself on standard output and gives 0.
    float operator[](unsigned int i) const;

    std::string toString() const;
    // Writes toString() to standard output without a line end.
    void print() const;
};

inline Vector3 operator*(const float& s, const Vector3& v) {
    return v * s;
}

// Unit normal of the triangle a, b, c; a degenerate triangle gives its unscaled (near zero)
// cross product.
Vector3 ComputeNormal(const Vector3& a, const Vector3& b, const Vector3& c);
