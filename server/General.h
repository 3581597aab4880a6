#pragma once

#include "Vector3.h"

#include <cstdint>

// Rules of the two teams: their scores and where an object of each team
// (re)spawns. The fields are public: start-up sets spawnType, players add to
// the scores, the client handler and operator commands read them.
class General {
public:
    static General* getInstance();

    // Start point of a blue object (negative x side); may advance
    // blueSpawnIndex and the random generator.
    Vector3 blueStart();
    // Start point of a red object (positive x side); may advance redSpawnIndex.
    Vector3 redStart();

    // A point of the box with that centre and those full side lengths: a
    // random point on a 0.01 raster, or grid cell n of a grid sized by the
    // current number of attached players.
    Vector3 getStartingPointWithin(Vector3 centre, Vector3 extent, bool random, int n);

    int32_t redTeamScore = 0;
    int32_t blueTeamScore = 0;
    int32_t spawnType = 2;      // 0 = plane, 1 = even (shared grid), 2 = point
    bool randomSeeded = false;  // the generator was seeded with the time
    int32_t blueSpawnIndex = 0; // last grid index used for blue (even indices)
    int32_t redSpawnIndex = 1;  // last grid index used for red (odd indices)

private:
    Vector3 teamStart(bool blue);
    General() = default;

    Vector3 randomPointWithin(const Vector3& centre, const Vector3& extent, int seed);
    Vector3 gridPointWithin(const Vector3& centre, const Vector3& extent, int n);
};
