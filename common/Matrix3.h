#pragma once

#include "Vector3.h"

#include <string>

class Quaternion;

// 3×3 float matrix stored column by column: row r, column c lives at m[3 * c + r].
class Matrix3 {
public:
    float m[9];

    Matrix3() : m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    // Nine values in storage order.
    explicit Matrix3(const float* values);
    // First column top to bottom, then the second, then the third.
    Matrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
            float m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

    float at(int row, int col) const { return m[3 * col + row]; }

    Matrix3 operator*(const Matrix3& o) const {
        Matrix3 r;
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < 3; ++row) {
                r.m[3 * c + row] =
                    at(row, 0) * o.at(0, c) + at(row, 1) * o.at(1, c) + at(row, 2) * o.at(2, c);
            }
        }
        return r;
    }
    Matrix3 operator*(float s) const {
        Matrix3 r;
        for (int i = 0; i < 9; ++i) {
            r.m[i] = m[i] * s;
        }
        return r;
    }
    Matrix3 operator+(const Matrix3& o) const {
        Matrix3 r;
        for (int i = 0; i < 9; ++i) {
            r.m[i] = m[i] + o.m[i];
        }
        return r;
    }
    Matrix3 operator-(const Matrix3& o) const {
        Matrix3 r;
        for (int i = 0; i < 9; ++i) {
            r.m[i] = m[i] - o.m[i];
        }
        return r;
    }
    Matrix3 transpose() const {
        return Matrix3(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
    }

    Vector3 operator*(const Vector3& v) const {
        return Vector3(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                       m[2] * v.x + m[5] * v.y + m[8] * v.z);
    }

    // Writes the rotation this matrix holds into *out (q or -q, not normalised).
    void CalcRotation(Quaternion* out) const;

    // Row by row, bar separated, no line end after the last row.
    std::string toString() const;
    // Writes toString() to the console.
    void print() const;
};

inline Matrix3 operator*(float s, const Matrix3& m) {
    return m * s;
}
