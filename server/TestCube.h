#pragma once

#include "CollisionObject.h"

// A large static obstacle at a team's start point. It stops the other team's
// projectiles and lets its own team's pass; it never moves and never sends
// anything.
class TestCube : public CollisionObject {
public:
    TestCube(long long id, bool cubeFlag, bool blueTeam);
    // id = a·2^32 + b
    TestCube(int a, int b, bool cubeFlag, bool blueTeam);
    ~TestCube() override = default;

    void init(bool cubeFlag, bool blueTeam);

    // A cube neither moves nor replicates.
    void realUpdate(float dt) override;

    bool blueTeam = false; // team the cube belongs to
    bool cubeFlag = false; // kept from construction; nothing in the server reads it
};
