/*
 * Tests Matrix3 and Matrix4: column-by-column storage, element-wise operations, products,
 * transforming points, conversion to a quaternion through CalcRotation, and the text from toString
 * and print. Expected values come either from small hand-worked matrices, often written by rows
 * through fromRows, or from identities checked on matrices drawn in the RandomMatrices fixture. A
 * tolerance of 0.0f is passed to near where the result needs no rounding. A small tolerance is
 * passed where floating-point sums reorder.
 */
#include "Matrix3.h"

#include "CapturedStdout.h"
#include "MathTestSupport.h"
#include "Matrix4.h"
#include "Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds a Matrix3 from its rows, so tables read like the matrices they hold.
Matrix3 fromRows(float r00, float r01, float r02, float r10, float r11, float r12, float r20,
                 float r21, float r22) {
    // The constructor takes columns, so the arguments are regrouped: the first three passed (r00,
    // r10, r20) form column 0.
    return Matrix3(r00, r10, r20, r01, r11, r21, r02, r12, r22);
}

class RandomMatrices : public ::testing::Test {
protected:
    RandomMath random{2024, 3.0f};

    // Fills all nine entries from the fixture's generator, one scalar each.
    Matrix3 randomMatrix3() {
        float v[9];
        for (float& e : v) {
            e = random.scalar();
        }
        return Matrix3(v);
    }
    Matrix4 randomMatrix4() {
        float v[16];
        for (float& e : v) {
            e = random.scalar();
        }
        return Matrix4(v);
    }
    // Fourth row (0, 0, 0, 1): a transform of points.
    Matrix4 randomAffine() {
        Matrix4 m = randomMatrix4();
        // In column-major storage, m[3], m[7] and m[11] are row 3 of columns 0 to 2, and m[15]
        // ends that row, so the bottom row becomes (0, 0, 0, 1).
        m.m[3] = m.m[7] = m.m[11] = 0.0f;
        m.m[15] = 1.0f;
        return m;
    }
};

} // namespace

// ---------------------------------------------------------------- construction and storage

TEST(Matrix3, StorageIsColumnByColumn) {
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Matrix3 fromArgs(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix3 fromArray(values);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(fromArgs.m[i], values[i]);
        EXPECT_EQ(fromArray.m[i], values[i]);
    }
    // First column is (1, 2, 3): row 1, column 0 is 2, row 0, column 1 is 4.
    EXPECT_EQ(fromArgs.at(1, 0), 2.0f);
    // Each column holds three entries, so column 1 starts at m[3], the value 4.
    EXPECT_EQ(fromArgs.at(0, 1), 4.0f);
    EXPECT_EQ(fromArgs * Vector3(1, 0, 0), Vector3(1, 2, 3));
    EXPECT_EQ(fromArgs * Vector3(0, 1, 0), Vector3(4, 5, 6));
    // Multiplying by (1, 1, 1) sums the columns: (1+4+7, 2+5+8, 3+6+9) = (12, 15, 18).
    EXPECT_EQ(fromArgs * Vector3(1, 1, 1), Vector3(12, 15, 18));
    EXPECT_TRUE(near(Matrix3(), fromRows(1, 0, 0, 0, 1, 0, 0, 0, 1), 0.0f));
}

TEST(Matrix4, StorageIsColumnByColumn) {
    float values[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(i + 1);
    }
    const Matrix4 fromArray(values);
    const Matrix4 fromArgs(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(fromArray.m[i], values[i]);
        EXPECT_EQ(fromArgs.m[i], values[i]);
    }
    EXPECT_EQ(fromArgs.at(1, 0), 2.0f);
    // In a Matrix4, column 1 starts at m[4], so row 0, column 1 is 5.
    EXPECT_EQ(fromArgs.at(0, 1), 5.0f);
    const Matrix4 identity;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(identity.at(r, c), r == c ? 1.0f : 0.0f);
        }
    }
}

TEST(Matrix4, EmbedsAMatrix3AndGivesItBack) {
    const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // Matrix4(m) puts m in the top-left 3 by 3 block, zeroes the rest of row 3 and column 3, and
    // sets (3, 3) to 1; toMat3 takes the block back out unchanged.
    const Matrix4 big(m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(big.at(r, c), m.at(r, c));
        }
        EXPECT_EQ(big.at(r, 3), 0.0f);
        EXPECT_EQ(big.at(3, r), 0.0f);
    }
    EXPECT_EQ(big.at(3, 3), 1.0f);
    const Matrix3 back = big.toMat3();
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(back.m[i], m.m[i]);
    }
}

// ---------------------------------------------------------------- element-wise operations

TEST(Matrix3, ElementWiseOperations) {
    const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix3 b(9, 8, 7, 6, 5, 4, 3, 2, 1);
    struct Case {
        const char* name;
        Matrix3 actual, expected;
    };
    // Arguments are columns, so the transpose of a turns its columns into rows, and its first
    // column reads (1, 4, 7).
    const Case cases[] = {
        {"sum", a + b, Matrix3(10, 10, 10, 10, 10, 10, 10, 10, 10)},
        {"difference", a - b, Matrix3(-8, -6, -4, -2, 0, 2, 4, 6, 8)},
        {"scaled", a * 2.0f, Matrix3(2, 4, 6, 8, 10, 12, 14, 16, 18)},
        {"scaled on the left", 0.5f * a, Matrix3(0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f)},
        {"transpose", a.transpose(), Matrix3(1, 4, 7, 2, 5, 8, 3, 6, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(c.actual, c.expected, 0.0f));
    }
}

TEST(Matrix4, ElementWiseOperations) {
    float av[16], bv[16], sum[16], diff[16], scaled[16], transposed[16];
    for (int i = 0; i < 16; ++i) {
        av[i] = static_cast<float>(i);
        bv[i] = static_cast<float>(100 - 3 * i);
        sum[i] = av[i] + bv[i];
        diff[i] = av[i] - bv[i];
        scaled[i] = av[i] * 3.0f;
        // Element i sits at row i % 4, column i / 4; its transposed place is row i / 4, column i %
        // 4, which is index 4 * (i % 4) + i / 4. For example, i = 1 moves to index 4.
        transposed[4 * (i % 4) + i / 4] = av[i];
    }
    const Matrix4 a(av), b(bv);
    struct Case {
        const char* name;
        Matrix4 actual, expected;
    };
    const Case cases[] = {
        {"sum", a + b, Matrix4(sum)},
        {"difference", a - b, Matrix4(diff)},
        {"scaled", a * 3.0f, Matrix4(scaled)},
        {"scaled on the left", 3.0f * a, Matrix4(scaled)},
        {"transpose", a.transpose(), Matrix4(transposed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(c.actual, c.expected, 0.0f));
    }
}

// ---------------------------------------------------------------- products

TEST(Matrix3, ProductWorkedValue) {
    const Matrix3 a = fromRows(1, 2, 0, 0, 1, 0, 0, 0, 3);
    const Matrix3 b = fromRows(0, -1, 0, 1, 0, 0, 0, 0, 1);
    // Row 0 of a times b is (1*0 + 2*1, 1*(-1) + 2*0, 0) = (2, -1, 0); the reversed product
    // differs, so the order of factors matters.
    EXPECT_TRUE(near(a * b, fromRows(2, -1, 0, 1, 0, 0, 0, 0, 3), 0.0f));
    EXPECT_TRUE(near(b * a, fromRows(0, -1, 0, 1, 2, 0, 0, 0, 3), 0.0f));
}

TEST_F(RandomMatrices, Matrix3ProductIdentities) {
    for (int n = 0; n < 50; ++n) {
        // Each draw must satisfy the transpose of a product, associativity with a vector and the
        // identity on both sides; only the identity products are expected exact.
        const Matrix3 a = randomMatrix3(), b = randomMatrix3();
        const Vector3 v = random.vector();
        EXPECT_TRUE(near((a * b).transpose(), b.transpose() * a.transpose(), 1e-4f));
        EXPECT_TRUE(near((a * b) * v, a * (b * v), 1e-3f));
        EXPECT_TRUE(near(a * Matrix3(), a, 0.0f));
        EXPECT_TRUE(near(Matrix3() * a, a, 0.0f));
    }
}

TEST_F(RandomMatrices, Matrix4ProductIdentities) {
    for (int n = 0; n < 50; ++n) {
        const Matrix4 a = randomMatrix4(), b = randomMatrix4();
        EXPECT_TRUE(near((a * b).transpose(), b.transpose() * a.transpose(), 1e-4f));
        EXPECT_TRUE(near(a * Matrix4(), a, 0.0f));
        EXPECT_TRUE(near(Matrix4() * a, a, 0.0f));

        // Point products ignore the fourth row, as TransformsPoints shows. Associativity is
        // therefore checked only on matrices whose fourth row is (0, 0, 0, 1), where that row
        // contributes nothing.
        const Matrix4 p = randomAffine(), q = randomAffine();
        const Vector3 v = random.vector();
        EXPECT_TRUE(near((p * q) * v, p * (q * v), 1e-3f));
        const Matrix3 m = randomMatrix3();
        // Embedding m in a Matrix4 must not change how it acts on a point or how it multiplies.
        EXPECT_TRUE(near(Matrix4(m) * v, m * v, 1e-5f));
        EXPECT_TRUE(near((Matrix4(m) * Matrix4(m)).toMat3(), m * m, 1e-5f));
    }
}

TEST(Matrix4, TransformsPoints) {
    Matrix4 translation;
    // Column 3, elements 12 to 14, carries the translation (5, 6, 7).
    translation.m[12] = 5;
    translation.m[13] = 6;
    translation.m[14] = 7;
    Matrix4 withBottomRow = translation;
    withBottomRow.m[3] = 9;
    withBottomRow.m[15] = 4; // ignored: no division
    const Matrix4 turnThenMove =
        translation * Matrix4(Quaternion::FromAxisAngle(kPi / 2, {0, 0, 1}).toRotationMatrix());
    struct Case {
        const char* name;
        Matrix4 m;
        Vector3 point, expected;
    };
    const Case cases[] = {
        {"translation", translation, {1, 2, 3}, {6, 8, 10}},
        {"fourth row ignored", withBottomRow, {1, 2, 3}, {6, 8, 10}},
        {"turn then move", turnThenMove, {1, 0, 0}, {5, 7, 7}},
        {"identity", Matrix4(), {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(c.m * c.point, c.expected));
    }
}

// ---------------------------------------------------------------- rotations

TEST(Matrix3, RotationMatrixOfAQuarterTurnAboutZ) {
    const Matrix3 r = Quaternion::FromAxisAngle(kPi / 2, {0, 0, 1}).toRotationMatrix();
    EXPECT_TRUE(near(r, fromRows(0, -1, 0, 1, 0, 0, 0, 0, 1)));
    EXPECT_NEAR(r.m[3], -1.0f, 1e-6f); // row 0, column 1
    EXPECT_NEAR(r.m[1], 1.0f, 1e-6f);  // row 1, column 0
}

TEST(Matrix3, CalcRotationBranches) {
    const float root2 = std::sqrt(2.0f);
    struct Case {
        const char* name;
        Matrix3 m;
        Quaternion expected;
    };
    // Quaternions here read (w, x, y, z), so the identity is (1, 0, 0, 0). Trace 0.5 takes the
    // positive-trace branch and gives w = sqrt(1.5) / 2 ≈ 0.612. Trace 5e-5 falls under the
    // threshold and goes to the largest diagonal entry, M00, which gives x ≈ sqrt(3) / 2.
    const Case cases[] = {
        {"identity (positive trace)", Matrix3(), {1, 0, 0, 0}},
        {"quarter turn about z",
         fromRows(0, -1, 0, 1, 0, 0, 0, 0, 1),
         {kHalfRoot2, 0, 0, kHalfRoot2}},
        // Not rotations: only the chosen branch decides these results.
        {"trace 0.5 (above 0.0001)",
         fromRows(1, 0, 0, 0, -0.25f, 0, 0, 0, -0.25f),
         {0.61237244f, 0, 0, 0}},
        {"trace 5e-5 (not above 0.0001)",
         fromRows(1.00005f, 0, 0, 0, -0.5f, 0, 0, 0, -0.5f),
         {0, 0.86603982f, 0, 0}},
        {"half turn about x", fromRows(1, 0, 0, 0, -1, 0, 0, 0, -1), {0, 1, 0, 0}},
        {"half turn about y", fromRows(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 0, 1, 0}},
        {"half turn about z", fromRows(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 0, 1}},
        // M00 == M11 > M22: the tie goes to the M11 branch, which puts s/4 into y. Only a
        // matrix that is not a rotation tells the two branches apart.
        {"tie of M00 and M11", fromRows(0, 1, 0, 3, 0, 0, 0, 0, -1), {0, root2, kHalfRoot2, 0}},
        // M11 == M22 > M00: the tie goes to the M22 branch, which puts s/4 into z.
        {"tie of M11 and M22", fromRows(-1, 0, 0, 0, 0, 1, 0, 3, 0), {0, 0, root2, kHalfRoot2}},
    };
    // The expected tie results fit s = 2 * sqrt(1 + 0 - 0 - (-1)) = 2√2. That gives y = s / 4 = √2
    // / 2 and x = (1 + 3) / s = √2 for the first tie; the second tie works out the same way with y
    // and z.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every component starts at 9, so one that CalcRotation leaves unwritten shows up as a
        // mismatch.
        Quaternion out(9, 9, 9, 9);
        const Matrix3 before = c.m;
        c.m.CalcRotation(&out);
        EXPECT_TRUE(near(out, c.expected));
        // CalcRotation runs on a const matrix and must leave it as it was.
        EXPECT_TRUE(near(c.m, before, 0.0f));

        Quaternion viaMatrix4(9, 9, 9, 9);
        Matrix4(c.m).CalcRotation(&viaMatrix4);
        // The Matrix4 form must give exactly the quaternion of its 3 by 3 block.
        EXPECT_EQ(viaMatrix4, out);
    }
}

TEST_F(RandomMatrices, CalcRotationInvertsToRotationMatrix) {
    std::vector<Quaternion> quaternions;
    for (int n = 0; n < 200; ++n) {
        quaternions.push_back(random.unitQuaternion());
    }
    // Half turns and near half turns take the branches for a non-positive trace.
    quaternions.push_back(Quaternion::FromAxisAngle(kPi, {0, 0, 1}));
    // A rotation matrix has trace 1 + 2 cos θ, so angles of π, 3 and 3.1 give about -1, -0.98 and
    // -1.0; none is positive.
    quaternions.push_back(Quaternion::FromAxisAngle(kPi, {0, kHalfRoot2, kHalfRoot2}));
    quaternions.push_back(Quaternion::FromAxisAngle(3.0f, {0.6f, 0, 0.8f}));
    quaternions.push_back(Quaternion::FromAxisAngle(3.1f, {0.48f, 0.6f, 0.64f}));
    for (const Quaternion& q : quaternions) {
        SCOPED_TRACE(q.toString());
        Quaternion out;
        q.toRotationMatrix().CalcRotation(&out);
        // q and -q give the same rotation matrix, so out is flipped to q's side before the
        // comparison.
        const Quaternion sameSign = out.dotProduct(q) < 0.0f ? -out : out;
        EXPECT_TRUE(near(sameSign, q, 1e-4f));
    }
}

// ---------------------------------------------------------------- text forms

TEST(Matrix3, TextForm) {
    // Each row prints six decimals between bars, and rows are joined by newlines with none after
    // the last.
    EXPECT_EQ(Matrix3().toString(), "| 1.000000 | 0.000000 | 0.000000 |\n"
                                    "| 0.000000 | 1.000000 | 0.000000 |\n"
                                    "| 0.000000 | 0.000000 | 1.000000 |");
    const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, -9);
    // Storage is by columns, so row 0 of the text reads 1, 4, 7.
    const std::string text = "| 1.000000 | 4.000000 | 7.000000 |\n"
                             "| 2.000000 | 5.000000 | 8.000000 |\n"
                             "| 3.000000 | 6.000000 | -9.000000 |";
    EXPECT_EQ(m.toString(), text);
    // print writes exactly the toString text to stdout.
    EXPECT_EQ(captureStdout([&] { m.print(); }), text);
}

TEST(Matrix4, TextForm) {
    Matrix4 m;
    m.m[12] = 5;
    m.m[13] = 6;
    m.m[14] = -7.5f;
    // The translation in m[12] to m[14] shows up as the last column.
    const std::string text = "| 1.000000 | 0.000000 | 0.000000 | 5.000000 |\n"
                             "| 0.000000 | 1.000000 | 0.000000 | 6.000000 |\n"
                             "| 0.000000 | 0.000000 | 1.000000 | -7.500000 |\n"
                             "| 0.000000 | 0.000000 | 0.000000 | 1.000000 |";
    EXPECT_EQ(m.toString(), text);
    EXPECT_EQ(captureStdout([&] { m.print(); }), text);
}
