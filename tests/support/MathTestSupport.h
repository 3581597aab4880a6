#pragma once

#include "Matrix3.h"
#include "Matrix4.h"
#include "Quaternion.h"
#include "Vector3.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

const float kPi = 3.14159265358979f;
const float kHalfRoot2 = 0.70710678f;

// Every component within `tol` of the expected one; a failure names the first
// that is not and shows the whole value.
::testing::AssertionResult near(const Vector3& actual, const Vector3& expected, float tol = 1e-5f);
::testing::AssertionResult near(const Quaternion& actual, const Quaternion& expected,
                                float tol = 1e-5f);
::testing::AssertionResult near(const Matrix3& actual, const Matrix3& expected, float tol = 1e-5f);
::testing::AssertionResult near(const Matrix4& actual, const Matrix4& expected, float tol = 1e-5f);

// Reproducible random values for property tests: the same seed gives the same
// sequence every run.
class RandomMath {
public:
    // Scalars, vector components and matrix elements are drawn from
    // [-range, range).
    RandomMath(unsigned seed, float range) : rng(seed), uniform(-range, range) {}

    float scalar() { return uniform(rng); }
    Vector3 vector();
    std::vector<Vector3> vectors(int count);
    // Spread evenly over all rotations.
    Quaternion unitQuaternion();
    std::vector<Quaternion> unitQuaternions(int count);

private:
    std::mt19937 rng;
    std::uniform_real_distribution<float> uniform;
};
