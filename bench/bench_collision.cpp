/*
 * Times the all-pairs collision test between a list of ship-sized spheres and a list of shot-sized
 * spheres placed at random points in a cube; the objects are built once outside the timed loop,
 * and each iteration makes one full pass over every pair.
 */
#include "CollisionHandler.h"
#include "CollisionObject.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// A full match: ships (radius 4) and shots (radius 1) spread over the arena, tested every
// tick with no spatial partitioning.
void BM_PlayersAgainstProjectiles(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const int projectiles = static_cast<int>(state.range(1));
    // A fixed seed places the objects identically on every run, so results from different runs
    // compare.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);

    std::vector<std::unique_ptr<CollisionObject>> objects;
    TransformList playerList;
    TransformList projectileList;
    unsigned long long nextId = 1;
    // `objects` owns each object while the lists hold raw pointers, so `objects` must outlive the
    // timed loop.
    auto make = [&](float radius, TransformList& list) {
        auto object = std::make_unique<CollisionObject>(nextId++);
        object->position = Vector3(coordinate(random), coordinate(random), coordinate(random));
        object->setSphere(radius);
        list.push_back(object.get());
        objects.push_back(std::move(object));
    };
    for (int i = 0; i < players; ++i) {
        make(4.0f, playerList);
    }
    for (int i = 0; i < projectiles; ++i) {
        make(1.0f, projectileList);
    }

    for (auto _ : state) {
        CollisionHandler::handleCollissionsBetween(&playerList, &projectileList);
        benchmark::ClobberMemory();
    }
    // Counts pair tests: 32 players against 200 projectiles give 6400 per iteration.
    state.SetItemsProcessed(state.iterations() * players * projectiles); // pair tests
}

BENCHMARK(BM_PlayersAgainstProjectiles)->Args({32, 200})->Args({2, 200})->Args({32, 1000});

} // namespace
