/*
 * Implements the tolerance checks and random draws used by math property tests. Each near overload
 * flattens its value into a float array and hands it to nearElements, which stops at the first
 * element off by more than tol; the caller then appends the whole value to the message. RandomMath
 * keeps one seeded Mersenne Twister, so every draw advances the same stream and a fixed seed
 * replays the same values.
 */
#include "MathTestSupport.h"

#include <cmath>

namespace {

template <int N>
::testing::AssertionResult nearElements(const float* actual, const float* expected, float tol) {
    for (int i = 0; i < N; ++i) {
        // Written as a negated <= so that a NaN element, for which every comparison is false,
        // counts as a failure.
        if (!(std::fabs(actual[i] - expected[i]) <= tol)) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << actual[i] << ", expected " << expected[i]
                   << " within " << tol;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult near(const Vector3& actual, const Vector3& expected, float tol) {
    const float a[3] = {actual.x, actual.y, actual.z};
    const float e[3] = {expected.x, expected.y, expected.z};
    return nearElements<3>(a, e, tol) << ": " << actual.toString() << " vs " << expected.toString();
}

::testing::AssertionResult near(const Quaternion& actual, const Quaternion& expected, float tol) {
    const float a[4] = {actual.w, actual.x, actual.y, actual.z};
    const float e[4] = {expected.w, expected.x, expected.y, expected.z};
    return nearElements<4>(a, e, tol) << ": " << actual.toString() << " vs " << expected.toString();
}

::testing::AssertionResult near(const Matrix3& actual, const Matrix3& expected, float tol) {
    return nearElements<9>(actual.m, expected.m, tol) << "\n" << actual.toString();
}

::testing::AssertionResult near(const Matrix4& actual, const Matrix4& expected, float tol) {
    return nearElements<16>(actual.m, expected.m, tol) << "\n" << actual.toString();
}

Vector3 RandomMath::vector() {
    // Named draws: the order of arguments is unspecified.
    float x = scalar();
    float y = scalar();
    float z = scalar();
    return Vector3(x, y, z);
}

std::vector<Vector3> RandomMath::vectors(int count) {
    std::vector<Vector3> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(vector());
    }
    return result;
}

Quaternion RandomMath::unitQuaternion() {
    // Normalised 4-D Gaussian draws; the rare draw too near zero to normalise
    // accurately is drawn again.
    for (;;) {
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        // Each component is its own named draw, which keeps the stream order fixed as w, x, y, z.
        float w = gauss(rng);
        float x = gauss(rng);
        float y = gauss(rng);
        float z = gauss(rng);
        Quaternion q(w, x, y, z);
        // A result of 0.1 or less starts a fresh draw; the loop has no cap on retries.
        if (q.normalise() > 0.1f) {
            return q;
        }
    }
}

std::vector<Quaternion> RandomMath::unitQuaternions(int count) {
    std::vector<Quaternion> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(unitQuaternion());
    }
    return result;
}
