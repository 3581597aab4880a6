#include "General.h"

#include "SceneGraph.h"
#include "SceneGraphType.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The grid of spawn type 1 spans the whole arena, shared by both teams.
const Vector3 kGridCentre(0, 0, 0);
const Vector3 kGridExtent(500, 200, 200);

// Spawn type 0: a thin slab at each team's end of the arena.
const Vector3 kSlabExtent(1, 100, 100);
const Vector3 kBlueSlabCentre(-500, 0, 0);
const Vector3 kRedSlabCentre(500, 0, 0);

float randomCoordinate(float centre, float extent) {
    int m = static_cast<int>(100 * extent);
    int v = rand() % m;
    return centre - (static_cast<float>(v) - 50 * extent) / 100;
}

} // namespace

General* General::getInstance() {
    static General* instance = new General();
    return instance;
}

Vector3 General::blueStart() {
    return teamStart(true);
}

Vector3 General::redStart() {
    return teamStart(false);
}

Vector3 General::teamStart(bool blue) {
    switch (spawnType) {
    case 0:
        return getStartingPointWithin(blue ? kBlueSlabCentre : kRedSlabCentre, kSlabExtent, true,
                                      0);
    case 1: {
        // Blue takes the even grid cells, red the odd ones.
        int& index = blue ? blueSpawnIndex : redSpawnIndex;
        index += 2;
        return getStartingPointWithin(kGridCentre, kGridExtent, false, index);
    }
    default:
        return blue ? Vector3(-500, 0, 0) : Vector3(500, 0, 0);
    }
}

Vector3 General::getStartingPointWithin(Vector3 centre, Vector3 extent, bool random, int n) {
    if (random) {
        return randomPointWithin(centre, extent, n);
    }
    return gridPointWithin(centre, extent, n);
}

Vector3 General::randomPointWithin(const Vector3& centre, const Vector3& extent, int seed) {
    if (seed != 0) {
        srandom(seed);
    } else if (!randomSeeded) {
        srandom(time(0));
        randomSeeded = true;
    }
    float x = randomCoordinate(centre.x, extent.x);
    float y = randomCoordinate(centre.y, extent.y);
    float z = randomCoordinate(centre.z, extent.z);
    return Vector3(x, y, z);
}

Vector3 General::gridPointWithin(const Vector3& a, const Vector3& b, int n) {
    // The player being placed counts only if it is already attached.
    float p = static_cast<float>(SceneGraph::getInstance()->countOfType(SceneGraphType::PLAYER));

    // One third as a float (slightly above 1/3): a perfect cube such as 125
    // then yields its exact root instead of one just below it.
    const double third = static_cast<double>(1.0f / 3.0f);
    float cells = p / ((b.y / b.x) * (b.z / b.x));
    int s = static_cast<int>(std::pow(static_cast<double>(cells), third));
    int ny = static_cast<int>(b.y * s / b.x);
    int nz = static_cast<int>(b.z * s / b.x);

    int nx = (s % 2 == 1) ? s : s + 1;
    if (ny % 2 == 0) {
        ny += 1;
    }
    if (nz == 0) {
        nz = 1;
    }

    int k = n % (nx * ny * nz);
    int q = k / (nx * ny);
    int r = k % (nx * ny);
    int i = r % nx;
    int j = r / nx;

    return Vector3(a.x - b.x / 2 + i * (b.x / nx), a.y - b.y / 2 + j * (b.y / ny),
                   a.z - b.z / 2 + q * (b.z / nz));
}
