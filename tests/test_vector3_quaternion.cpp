/*
 * Unit tests for the Vector3 and Quaternion value types: arithmetic, products, normalisation
 * thresholds, text output and the rotation constructors. Most tests are tables of hand-worked
 * cases run under SCOPED_TRACE, so a failure names its inputs. Others compare two routes to the
 * same result over seeded random inputs from RandomMath or std::mt19937, so every run sees the
 * same values. The near helper compares approximately, with a wider explicit tolerance where long
 * random chains of arithmetic need it. Quaternions are written scalar first, as (w, x, y, z),
 * throughout.
 */
#include "Vector3.h"

#include "CapturedStdout.h"
#include "MathTestSupport.h"
#include "Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// ---------------------------------------------------------------- Vector3

TEST(Vector3, DefaultIsZeroAndComponentsKeepTheirOrder) {
    Vector3 zero;
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    Vector3 v(1, 2, 3);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
}

// Worked example: (1,2,3) × (4,5,6) = (2·6 − 3·15/5·3, …) is computed as (2·6 − 3·5, 3·4 − 1·6,
// 1·5 − 2·4) = (−3, 6, −3). Their distance is √(3² + 3² + 3²) = √27. Swapping the operands flips
// the sign of the cross product.
TEST(Vector3, BinaryProducts) {
    struct Case {
        Vector3 a, b;
        float dot;
        Vector3 cross;
        float distance;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 0, {0, 0, 1}, std::sqrt(2.0f)},
        {{0, 1, 0}, {1, 0, 0}, 0, {0, 0, -1}, std::sqrt(2.0f)},
        {{0, 1, 0}, {0, 0, 1}, 0, {1, 0, 0}, std::sqrt(2.0f)},
        {{1, 2, 3}, {4, 5, 6}, 32, {-3, 6, -3}, std::sqrt(27.0f)},
        {{2, 0, 0}, {-3, 0, 0}, -6, {0, 0, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toString() + " with " + c.b.toString());
        EXPECT_FLOAT_EQ(c.a.dotProduct(c.b), c.dot);
        // Between two vectors, operator* is the dot product, not a component-wise product.
        EXPECT_FLOAT_EQ(c.a * c.b, c.dot);
        EXPECT_TRUE(near(c.a.crossProduct(c.b), c.cross));
        EXPECT_FLOAT_EQ(c.a.distance(c.b), c.distance);
        EXPECT_FLOAT_EQ(c.a.distanceSquared(c.b), c.distance * c.distance);
    }
}

TEST(Vector3, ComponentWiseArithmetic) {
    const Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, Vector3(5, -3, 9));
    EXPECT_EQ(a - b, Vector3(-3, 7, -3));
    EXPECT_EQ(-a, Vector3(-1, -2, -3));
    EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
    EXPECT_EQ(2.0f * a, Vector3(2, 4, 6));
    // 4² + (−5)² + 6² = 77, and (3,4,12) has length √169 = 13.
    EXPECT_FLOAT_EQ(b.lengthSquared(), 77.0f);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 12).length(), 13.0f);
}

// Each compound operator returns *this, so the chained form at the end applies both steps to the
// same vector, left to right.
TEST(Vector3, InPlaceOperatorsReturnTheVectorItself) {
    Vector3 v(1, 2, 3);
    Vector3& sum = (v += Vector3(1, 1, 1));
    EXPECT_EQ(&sum, &v);
    EXPECT_EQ(v, Vector3(2, 3, 4));
    Vector3& difference = (v -= Vector3(2, 2, 2));
    EXPECT_EQ(&difference, &v);
    EXPECT_EQ(v, Vector3(0, 1, 2));
    Vector3& scaled = (v *= 3.0f);
    EXPECT_EQ(&scaled, &v);
    EXPECT_EQ(v, Vector3(0, 3, 6));
    (v += Vector3(1, 0, 0)) *= 2.0f;
    EXPECT_EQ(v, Vector3(2, 6, 12));
}

// == compares exactly, so a tiny difference in z breaks equality. < and > hold only when every
// component is strictly smaller or strictly larger, so most pairs are neither. A shared component,
// like x = 1 in the last case, rules out both.
TEST(Vector3, EqualityIsExactAndOrdersArePartial) {
    struct Case {
        Vector3 a, b;
        bool equal, less, greater;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true, false, false},
        {{1, 2, 3}, {1, 2, 3.000001f}, false, false, false},
        {{1, 2, 3}, {2, 3, 4}, false, true, false},
        {{1, 5, 3}, {2, 3, 4}, false, false, false},
        {{2, 3, 4}, {2, 1, 1}, false, false, false},
        {{3, 2, 2}, {2, 1, 1}, false, false, true},
        // Lexicographically smaller, but not smaller in every component.
        {{0, 9, 9}, {1, 0, 0}, false, false, false},
        {{1, 2, 3}, {1, 3, 4}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a > c.b, c.greater);
    }
}

// lerp computes a + (b − a)·t with t unclamped. At t = 2, x = 1 + 2·2 = 5 and z = 3 + (−4)·2 = −5.
// t = −1 extrapolates backwards to (−1, −2, 7).
TEST(Vector3, LerpIsNotClamped) {
    struct Case {
        float t;
        Vector3 expected;
    };
    const Vector3 a(1, 2, 3), b(3, 6, -1);
    const Case cases[] = {
        {0.0f, {1, 2, 3}},   {1.0f, {3, 6, -1}},   {0.5f, {2, 4, 1}},
        {2.0f, {5, 10, -5}}, {-1.0f, {-1, -2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_TRUE(near(Vector3::lerp(a, b, c.t), c.expected));
    }
}

// normalise returns the length the vector had before the call. It divides only when that length is
// strictly above 1e-8, so vectors at or below that length, including the zero vector, are left as
// they were.
TEST(Vector3, NormaliseScalesAboveThresholdAndReturnsOldLength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vector3 input;
        Vector3 expected;
        float length;
    };
    const Case cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}, 5},
        {{0, 0, -2}, {0, 0, -1}, 2},
        {{1, 1, 1}, {0.57735027f, 0.57735027f, 0.57735027f}, std::sqrt(3.0f)},
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{1e-9f, 0, 0}, {1e-9f, 0, 0}, 1e-9f},
        // The threshold itself is not above the threshold.
        {{0, 1e-8f, 0}, {0, 1e-8f, 0}, 1e-8f},
        {{0, 2e-8f, 0}, {0, 1, 0}, 2e-8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toString());
        Vector3 v = c.input;
        EXPECT_FLOAT_EQ(v.normalise(), c.length);
        EXPECT_TRUE(near(v, c.expected, 1e-6f));
        // For the inputs the threshold skips, exact equality shows that no division took place.
        if (c.input.length() <= 1e-8f) {
            EXPECT_EQ(v, c.input);
        }
    }
    // A NaN length fails the threshold comparison, so nothing is scaled: the NaN is returned, and
    // y and z keep their values.
    Vector3 notANumber(nan, 1, 2);
    EXPECT_TRUE(std::isnan(notANumber.normalise()));
    EXPECT_TRUE(std::isnan(notANumber.x));
    EXPECT_EQ(notANumber.y, 1.0f);
    EXPECT_EQ(notANumber.z, 2.0f);
}

// The expected normal follows the winding order and has unit length. In the third case, b − a =
// (0,20,0) and c − a = (0,0,4), whose cross product is (80,0,0), which becomes (1,0,0). Collinear
// or repeated points are expected to give the zero vector.
TEST(Vector3, ComputeNormal) {
    struct Case {
        Vector3 a, b, c;
        Vector3 expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{5, 5, 5}, {5, 25, 5}, {5, 5, 9}, {1, 0, 0}},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
        {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toString() + c.b.toString() + c.c.toString());
        EXPECT_TRUE(near(ComputeNormal(c.a, c.b, c.c), c.expected));
    }
}

// An out-of-range index prints the message to stdout and yields 0. The huge index shows there is
// no wraparound into the valid range.
TEST(Vector3, IndexGivesComponentsAndReportsOutOfRange) {
    const Vector3 v(1, 2, 3);
    struct Case {
        unsigned int index;
        float expected;
        const char* output;
    };
    const Case cases[] = {
        {0, 1, ""},
        {1, 2, ""},
        {2, 3, ""},
        {3, 0, "Index out of bounds (Vector3)\n"},
        {4000000000u, 0, "Index out of bounds (Vector3)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Starts at −1, so the test can see that the out-of-range path really assigns 0.
        float value = -1;
        EXPECT_EQ(captureStdout([&] { value = v[c.index]; }), c.output);
        EXPECT_EQ(value, c.expected);
    }
}

// toString and print share one format: six decimals, separated by commas with no spaces. print
// adds no newline.
TEST(Vector3, TextForms) {
    struct Case {
        Vector3 v;
        const char* text;
    };
    const Case cases[] = {
        {{1, 2, 3}, "(1.000000,2.000000,3.000000)"},
        {{-0.5f, 0, 1234.25f}, "(-0.500000,0.000000,1234.250000)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.toString(), c.text);
        EXPECT_EQ(captureStdout([&] { c.v.print(); }), c.text);
    }
}

// ---------------------------------------------------------------- Quaternion

TEST(Quaternion, ConstructorsKeepScalarFirst) {
    // The default constructor gives the identity (1,0,0,0). The (w, Vector3) constructor copies
    // the vector into x, y and z without normalising it.
    EXPECT_EQ(Quaternion(), Quaternion(1, 0, 0, 0));
    Quaternion q(1, 2, 3, 4);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 2.0f);
    EXPECT_EQ(q.y, 3.0f);
    EXPECT_EQ(q.z, 4.0f);
    Vector3 v(5, 6, 7);
    EXPECT_EQ(Quaternion(8, v), Quaternion(8, 5, 6, 7));
    EXPECT_EQ(Quaternion(0, Vector3(3, 0, 0)), Quaternion(0, 3, 0, 0)); // not normalised
}

TEST(Quaternion, ComponentWiseArithmeticAndComparison) {
    const Quaternion a(1, 2, 3, 4), b(5, -6, 7, 8);
    EXPECT_EQ(a + b, Quaternion(6, -4, 10, 12));
    EXPECT_EQ(a - b, Quaternion(-4, 8, -4, -4));
    EXPECT_EQ(-a, Quaternion(-1, -2, -3, -4));
    EXPECT_EQ(a * 2.0f, Quaternion(2, 4, 6, 8));
    EXPECT_EQ(2.0f * a, Quaternion(2, 4, 6, 8));
    // ~ and negation() both give the conjugate, which flips only the vector part, while unary
    // minus flips all four components.
    EXPECT_EQ(~a, Quaternion(1, -2, -3, -4));
    EXPECT_EQ(a.negation(), Quaternion(1, -2, -3, -4));
    EXPECT_FLOAT_EQ(a.lengthSquared(), 30.0f);
    EXPECT_FLOAT_EQ(Quaternion(1, 1, 1, 1).length(), 2.0f);
    EXPECT_FLOAT_EQ(a.dotProduct(b), 5 - 12 + 21 + 32);
    EXPECT_FLOAT_EQ(Quaternion::dotProduct(a, b), 5 - 12 + 21 + 32);
    // Adding a Vector3 to a quaternion yields a Vector3: the quaternion's vector part plus the
    // vector, (2+10, 3+20, 4+30), with w dropped.
    EXPECT_EQ(a + Vector3(10, 20, 30), Vector3(12, 23, 34));

    struct Case {
        Quaternion p, q;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, true},  {{1, 2, 3, 4}, {0, 2, 3, 4}, false},
        {{1, 2, 3, 4}, {1, 0, 3, 4}, false}, {{1, 2, 3, 4}, {1, 2, 0, 4}, false},
        {{1, 2, 3, 4}, {1, 2, 3, 0}, false}, {{1, 2, 3, 4}, {1, 2, 3, 4.0000005f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q.toString());
        EXPECT_EQ(c.p == c.q, c.equal);
        EXPECT_EQ(c.p != c.q, !c.equal);
    }
}

// The cases cover i·j = k and its anticommuting reverses, squares equal to −1, and the identity on
// either side. Worked example for (1,2,3,4)(5,6,7,8): w = 1·5 − 2·6 − 3·7 − 4·8 = −60, and x = 1·6
// + 2·5 + 3·8 − 4·7 = 12. Reversing the order changes only the vector part.
TEST(Quaternion, HamiltonProduct) {
    struct Case {
        Quaternion p, q, expected;
    };
    const Quaternion one(1, 0, 0, 0), i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    const Case cases[] = {
        {i, j, k},
        {j, i, -k},
        {j, k, i},
        {k, j, -i},
        {k, i, j},
        {i, k, -j},
        {i, i, -one},
        {j, j, -one},
        {k, k, -one},
        {one, i, i},
        {k, one, k},
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {-60, 12, 30, 24}},
        {{5, 6, 7, 8}, {1, 2, 3, 4}, {-60, 20, 14, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.toString() + " * " + c.q.toString());
        EXPECT_EQ(c.p * c.q, c.expected);
    }
}

// In the mixed products, the pure quaternion goes on the side opposite to where the vector is
// written: q * v equals (0,v)·q, and v * q equals q·(0,v). The seeded generator gives the same 50
// draws on every run.
TEST(Quaternion, VectorProductsAreTheTwoHamiltonProductsWithAPureQuaternion) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    for (int n = 0; n < 50; ++n) {
        Quaternion q(uniform(rng), uniform(rng), uniform(rng), uniform(rng));
        Vector3 v(uniform(rng), uniform(rng), uniform(rng));
        SCOPED_TRACE(q.toString() + " " + v.toString());
        EXPECT_TRUE(near(q * v, Quaternion(0, v) * q, 1e-4f));
        EXPECT_TRUE(near(v * q, q * Quaternion(0, v), 1e-4f));
    }
    // The two orders differ whenever the vector parts are not parallel.
    const Quaternion k(0, 0, 0, 1);
    const Vector3 x(1, 0, 0);
    // With the vector written on the right, k * x works out as i·k = −j, while x * k is k·i = j.
    EXPECT_EQ(k * x, Quaternion(0, 0, -1, 0));
    EXPECT_EQ(x * k, Quaternion(0, 0, 1, 0));
}

// q and −q give the same rotation, so (−1,0,0,0) leaves vectors alone just as the identity does. A
// vector lying along the rotation axis is unchanged.
TEST(Quaternion, RotateWorkedValues) {
    struct Case {
        Quaternion q;
        Vector3 v, expected;
    };
    const Case cases[] = {
        {Quaternion::FromAxisAngle(kPi, {0, 0, 1}), {1, 0, 0}, {-1, 0, 0}},
        {Quaternion::FromAxisAngle(kPi / 2, {0, 0, 1}), {1, 0, 0}, {0, 1, 0}},
        {Quaternion::FromAxisAngle(kPi / 2, {1, 0, 0}), {0, 1, 0}, {0, 0, 1}},
        {Quaternion::FromAxisAngle(kPi / 2, {0, 1, 0}), {0, 0, 1}, {1, 0, 0}},
        {Quaternion::FromAxisAngle(kPi / 2, {0, 1, 0}), {0, 5, 0}, {0, 5, 0}},
        {Quaternion(), {1, 2, 3}, {1, 2, 3}},
        {Quaternion(-1, 0, 0, 0), {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q.toString() + " " + c.v.toString());
        EXPECT_TRUE(near(c.q.rotate(c.v), c.expected));
    }
}

// For unit quaternions, three routes must agree: rotate, the sandwich q·(0,v)·q̄ (whose w must
// come out zero), and the rotation matrix. The rotated vector must also keep its length.
TEST(Quaternion, RotateEqualsConjugationAndTheRotationMatrix) {
    const std::vector<Vector3> vectors = RandomMath(99, 10.0f).vectors(200);
    const std::vector<Quaternion> quaternions = RandomMath(12345, 10.0f).unitQuaternions(200);
    for (size_t n = 0; n < quaternions.size(); ++n) {
        const Quaternion& q = quaternions[n];
        const Vector3& v = vectors[n];
        SCOPED_TRACE(q.toString() + " " + v.toString());
        Vector3 rotated = q.rotate(v);
        Quaternion conjugated = q * Quaternion(0, v) * ~q;
        EXPECT_TRUE(near(rotated, Vector3(conjugated.x, conjugated.y, conjugated.z), 1e-4f));
        EXPECT_NEAR(conjugated.w, 0.0f, 1e-4f);
        EXPECT_TRUE(near(q.toRotationMatrix() * v, rotated, 1e-4f));
        EXPECT_NEAR(rotated.length(), v.length(), 1e-4f);
    }
}

// computeW reads only x, y and z: (7,0,0,0) gives −1. It returns −√(1 − x² − y² − z²), and 0 when
// the squares sum past 1. For (1, 0, 0.6, 0), 1 − 0.36 = 0.64, giving −0.8.
TEST(Quaternion, ComputeWIgnoresWAndTakesTheNegativeRoot) {
    struct Case {
        Quaternion q;
        float expected;
    };
    const Case cases[] = {
        {{7, 0, 0, 0}, -1},       {{7, 0.5f, 0.5f, 0.5f}, -0.5f},
        {{0, 1, 1, 0}, 0},        {{0, 0.5f, 0, 0.5f}, -kHalfRoot2},
        {{1, 0, 0.6f, 0}, -0.8f}, {{0, 2, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q.toString());
        EXPECT_NEAR(c.q.computeW(), c.expected, 1e-6f);
        EXPECT_LE(c.q.computeW(), 0.0f);
    }
}

// When w is close enough to ±1, the result is the identity: w = ±0.99995 and 0.9999 do this, while
// 0.9998 in the final check does not. For a unit rotation the power multiplies the angle, so n = 0
// gives the identity and n = −1 the conjugate. The call leaves q unchanged.
TEST(Quaternion, Exponentiation) {
    const Quaternion turn = Quaternion::FromAxisAngle(0.2f, {0, 0, 1});
    const Quaternion general(0.5f, 0.5f, -0.5f, 0.5f);
    struct Case {
        Quaternion q;
        int n;
        Quaternion expected;
    };
    const Case cases[] = {
        {Quaternion(), 5, Quaternion()},
        {{0.99995f, 0.01f, 0, 0}, 5, Quaternion()},
        {{-0.99995f, 0.01f, 0, 0}, 3, Quaternion()},
        {{0.9999f, 0.01f, 0, 0}, 2, Quaternion()},
        {turn, 3, Quaternion::FromAxisAngle(0.6f, {0, 0, 1})},
        {turn, 1, turn},
        {turn, 0, Quaternion()},
        {turn, -1, ~turn},
        {general, 2, general * general},
        {general, 3, general * general * general},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q.toString() + " ^ " + std::to_string(c.n));
        Quaternion before = c.q;
        EXPECT_TRUE(near(c.q.exponentiation(c.n), c.expected));
        EXPECT_EQ(c.q, before);
    }
    // Just below the threshold the power is taken.
    Quaternion below(0.9998f, 0.02f, 0, 0);
    EXPECT_NE(below.exponentiation(2), Quaternion());
}

// FromAxisAngle takes radians and builds (cos θ/2, axis·sin θ/2) without normalising the axis. So
// π about (0,0,2) gives (0,0,0,2), and π/3 about (1,1,1) gives (cos 30°, 0.5, 0.5, 0.5).
TEST(Quaternion, FromAxisAngleUsesRadiansAndTheAxisAsGiven) {
    struct Case {
        float angle;
        Vector3 axis;
        Quaternion expected;
    };
    const Case cases[] = {
        {0, {1, 0, 0}, {1, 0, 0, 0}},
        {kPi, {0, 0, 1}, {0, 0, 0, 1}},
        {kPi / 2, {0, 1, 0}, {kHalfRoot2, 0, kHalfRoot2, 0}},
        {kPi, {0, 0, 2}, {0, 0, 0, 2}},
        {kPi / 3, {1, 1, 1}, {0.8660254f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis.toString() + " " + std::to_string(c.angle));
        EXPECT_TRUE(near(Quaternion::FromAxisAngle(c.angle, c.axis), c.expected));
    }
}

// FromEuler takes degrees. It is checked against the product of the X, Y and Z axis rotations, in
// that order, for 50 seeded random angle triples, and its result stays unit length.
TEST(Quaternion, FromEulerUsesDegreesAndIsTheProductXYZ) {
    struct Case {
        float a, b, c;
        Quaternion expected;
    };
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0, 0}},
        {90, 0, 0, {kHalfRoot2, kHalfRoot2, 0, 0}},
        {0, 90, 0, {kHalfRoot2, 0, kHalfRoot2, 0}},
        {0, 0, 90, {kHalfRoot2, 0, 0, kHalfRoot2}},
        {180, 0, 0, {0, 1, 0, 0}},
        {-90, 0, 0, {kHalfRoot2, -kHalfRoot2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c));
        EXPECT_TRUE(near(Quaternion::FromEuler(c.a, c.b, c.c), c.expected));
    }

    const float toRadians = kPi / 180.0f;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> degrees(-360.0f, 360.0f);
    for (int n = 0; n < 50; ++n) {
        float a = degrees(rng), b = degrees(rng), c = degrees(rng);
        SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        Quaternion product = Quaternion::FromAxisAngle(a * toRadians, {1, 0, 0}) *
                             Quaternion::FromAxisAngle(b * toRadians, {0, 1, 0}) *
                             Quaternion::FromAxisAngle(c * toRadians, {0, 0, 1});
        Quaternion euler = Quaternion::FromEuler(a, b, c);
        EXPECT_TRUE(near(euler, product, 1e-4f));
        EXPECT_NEAR(euler.length(), 1.0f, 1e-6f);
    }
}

// Traced from the table: when the dot product of the two inputs is below 1e-6, the blend starts
// from −q1, so t = 0 returns −q1. Exactly opposite inputs then give −q at both tested t. At a dot
// product of 1e-6 or more, the blend starts from q1 itself.
TEST(Quaternion, SlerpBranches) {
    const Quaternion identity;
    const Quaternion quarterZ = Quaternion::FromAxisAngle(kPi / 2, {0, 0, 1});
    const Quaternion eighthZ = Quaternion::FromAxisAngle(kPi / 4, {0, 0, 1});
    const Quaternion q = Quaternion::FromEuler(10, 20, 30);
    struct Case {
        const char* name;
        Quaternion q1, q2;
        float t;
        Quaternion expected;
    };
    const Case cases[] = {
        {"same, t=0", q, q, 0.0f, q},
        {"same, t=0.3", q, q, 0.3f, q},
        {"same, t=1", q, q, 1.0f, q},
        {"opposite, t=0.5", q, -q, 0.5f, -q},
        {"opposite, t=0", q, -q, 0.0f, -q},
        {"arc, t=0", identity, quarterZ, 0.0f, identity},
        {"arc, t=0.5", identity, quarterZ, 0.5f, eighthZ},
        {"arc, t=1", identity, quarterZ, 1.0f, quarterZ},
        // Negative dot product: blends from -q1, so the shorter arc is followed.
        {"other hemisphere, t=0", identity, -quarterZ, 0.0f, -identity},
        {"other hemisphere, t=0.5", identity, -quarterZ, 0.5f, -eighthZ},
        {"other hemisphere, t=1", identity, -quarterZ, 1.0f, -quarterZ},
        // A dot product of exactly 0 is below the threshold, so it takes the second branch.
        {"orthogonal, t=0.5", identity, {0, 0, 0, 1}, 0.5f, {-kHalfRoot2, 0, 0, kHalfRoot2}},
        {"dot below 1e-6, t=0.5",
         identity,
         {5e-7f, 0, 0, 1},
         0.5f,
         {-kHalfRoot2, 0, 0, kHalfRoot2}},
        {"dot at 1e-6, t=0.5", identity, {1e-6f, 0, 0, 1}, 0.5f, {kHalfRoot2, 0, 0, kHalfRoot2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(Quaternion::Slerp(c.q1, c.q2, c.t), c.expected));
    }
}

// The (from, to) constructor gives the unit quaternion that turns the direction of from onto the
// direction of to, ignoring lengths. Exactly opposite vectors, or a zero vector on either side,
// give the all-zero quaternion.
TEST(Quaternion, ShortestArcBetweenTwoVectors) {
    struct Case {
        Vector3 from, to;
        Quaternion expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {kHalfRoot2, 0, 0, kHalfRoot2}},
        {{2, 0, 0}, {0, 3, 0}, {kHalfRoot2, 0, 0, kHalfRoot2}},
        {{0, 0, 1}, {0, 0, 1}, {1, 0, 0, 0}},
        {{0, 0, 1}, {0, 0, 5}, {1, 0, 0, 0}},
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString() + " -> " + c.to.toString());
        EXPECT_TRUE(near(Quaternion(c.from, c.to), c.expected));
    }

    const std::vector<Vector3> froms = RandomMath(1, 10.0f).vectors(50);
    const std::vector<Vector3> tos = RandomMath(2, 10.0f).vectors(50);
    for (size_t n = 0; n < froms.size(); ++n) {
        Vector3 from = froms[n], to = tos[n];
        SCOPED_TRACE(from.toString() + " -> " + to.toString());
        Quaternion q(from, to);
        EXPECT_NEAR(q.length(), 1.0f, 1e-5f);
        // Both vectors are normalised before the check, because the quaternion turns directions
        // and keeps lengths.
        from.normalise();
        to.normalise();
        EXPECT_TRUE(near(q.rotate(from), to, 1e-4f));
    }
}

// Follows the same rule as Vector3::normalise: it returns the previous length and scales only
// above 1e-8. The sign is kept, so −2e-8 on z becomes −1.
TEST(Quaternion, NormaliseScalesAboveThresholdAndReturnsOldLength) {
    struct Case {
        Quaternion input, expected;
        float length;
    };
    const Case cases[] = {
        {{2, 0, 0, 0}, {1, 0, 0, 0}, 2},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, 2},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {{0, 1e-9f, 0, 0}, {0, 1e-9f, 0, 0}, 1e-9f},
        {{0, 0, 0, 1e-8f}, {0, 0, 0, 1e-8f}, 1e-8f},
        {{0, 0, 0, -2e-8f}, {0, 0, 0, -1}, 2e-8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toString());
        Quaternion q = c.input;
        EXPECT_FLOAT_EQ(q.normalise(), c.length);
        EXPECT_TRUE(near(q, c.expected, 1e-6f));
    }
}

// The quaternion text puts w first and separates components with a comma and a space, unlike
// Vector3's comma-only form.
TEST(Quaternion, TextFormsAreScalarFirst) {
    struct Case {
        Quaternion q;
        const char* text;
    };
    const Case cases[] = {
        {Quaternion(), "(1.000000, 0.000000, 0.000000, 0.000000)"},
        {{0.25f, -1, 2, 3.5f}, "(0.250000, -1.000000, 2.000000, 3.500000)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.q.toString(), c.text);
        EXPECT_EQ(captureStdout([&] { c.q.print(); }), c.text);
    }
}
