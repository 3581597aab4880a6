// Per-object, per-tick math: the thrust rotation of every ship and orientation products.
#include "Quaternion.h"
#include "Vector3.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Length of every input vector and the number of operations done in one timed iteration.
const int kCount = 1024;

// Seed 1 yields the same set on every run; a candidate of four normal samples is kept only when
// normalise() returns more than 0.1.
std::vector<Quaternion> unitQuaternions() {
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<Quaternion> result;
    while (static_cast<int>(result.size()) < kCount) {
        Quaternion q(gauss(rng), gauss(rng), gauss(rng), gauss(rng));
        if (q.normalise() > 0.1f) {
            result.push_back(q);
        }
    }
    return result;
}

// Uses a different seed from the quaternions, and every component lies in [-100, 100).
std::vector<Vector3> vectors() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> uniform(-100.0f, 100.0f);
    std::vector<Vector3> result;
    for (int i = 0; i < kCount; ++i) {
        result.emplace_back(uniform(rng), uniform(rng), uniform(rng));
    }
    return result;
}

void BM_QuaternionRotate(benchmark::State& state) {
    const std::vector<Quaternion> qs = unitQuaternions();
    const std::vector<Vector3> vs = vectors();
    // Inputs are built before the loop, so only the rotations themselves are timed.
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Vector3 r = qs[i].rotate(vs[i]);
            benchmark::DoNotOptimize(r);
        }
    }
    // Counts single rotations, 1024 per iteration.
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_QuaternionRotate);

void BM_HamiltonProduct(benchmark::State& state) {
    const std::vector<Quaternion> qs = unitQuaternions();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            // The modulo pairs each quaternion with its neighbour and wraps the last one, index
            // 1023, back to index 0.
            Quaternion p = qs[i] * qs[(i + 1) % kCount];
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_HamiltonProduct);

// The matrix route to the same rotation, for comparison when many vectors share one orientation.
void BM_RotationMatrixTimesVector(benchmark::State& state) {
    const std::vector<Quaternion> qs = unitQuaternions();
    const std::vector<Vector3> vs = vectors();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            // The matrix is rebuilt for every vector, so this times one conversion plus one
            // product per vector.
            Vector3 r = qs[i].toRotationMatrix() * vs[i];
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RotationMatrixTimesVector);

} // namespace
