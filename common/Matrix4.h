#pragma once

#include "Matrix3.h"
#include "Vector3.h"

#include <string>

class Quaternion;

// 4×4 float matrix stored column by column: row r, column c lives at m[4 * c + r]. As a point
// transform the translation sits in m[12], m[13], m[14].
class Matrix4 {
public:
    float m[16];

    Matrix4()
        : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    // Sixteen values in storage order.
    explicit Matrix4(const float* values);
    // Sixteen values in storage order, column by column.
    Matrix4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
            float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
    // r in the upper-left block; the fourth row and column are those of the identity.
    explicit Matrix4(const Matrix3& r)
        : m{r.m[0], r.m[1], r.m[2], 0.0f, r.m[3], r.m[4], r.m[5], 0.0f,
            r.m[6], r.m[7], r.m[8], 0.0f, 0.0f,   0.0f,   0.0f,   1.0f} {}

    float at(int row, int col) const { return m[4 * col + row]; }

    Matrix4 operator*(const Matrix4& o) const {
        Matrix4 r;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row) {
                r.m[4 * c + row] = at(row, 0) * o.at(0, c) + at(row, 1) * o.at(1, c) +
                                   at(row, 2) * o.at(2, c) + at(row, 3) * o.at(3, c);
            }
        }
        return r;
    }
    Matrix4 operator*(float s) const {
        Matrix4 r;
        for (int i = 0; i < 16; ++i) {
            r.m[i] = m[i] * s;
        }
        return r;
    }
    Matrix4 operator+(const Matrix4& o) const {
        Matrix4 r;
        for (int i = 0; i < 16; ++i) {
            r.m[i] = m[i] + o.m[i];
        }
        return r;
    }
    Matrix4 operator-(const Matrix4& o) const {
        Matrix4 r;
        for (int i = 0; i < 16; ++i) {
            r.m[i] = m[i] - o.m[i];
        }
        return r;
    }
    Matrix4 transpose() const {
        Matrix4 r;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row) {
                r.m[4 * c + row] = at(c, row);
            }
        }
        return r;
    }

    Matrix3 toMat3() const {
        return Matrix3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
    }

    // v as a point: rotated, scaled and translated; the fourth row is ignored (no division).
    Vector3 operator*(const Vector3& v) const {
        return Vector3(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
                       m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                       m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
    }

    // The rotation of the upper-left block (see Matrix3::CalcRotation).
    void CalcRotation(Quaternion* out) const { toMat3().CalcRotation(out); }

    // Row by row, bar separated, no line end after the last row.
    std::string toString() const;
    // Writes toString() to the console.
    void print() const;
};

inline Matrix4 operator*(float s, const Matrix4& m) {
    return m * s;
}
