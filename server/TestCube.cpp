/*
 * Builds a fixed collision object: both constructors pass their id form to CollisionObject, then
 * init stores the team and flag, tags the scene type and sets a sphere of 40.
 */
#include "TestCube.h"

#include "SceneGraphType.h"

TestCube::TestCube(long long id, bool cubeFlag, bool blueTeam)
    : CollisionObject(static_cast<unsigned long long>(id)) {
    init(cubeFlag, blueTeam);
}

TestCube::TestCube(int a, int b, bool cubeFlag, bool blueTeam)
    : CollisionObject(static_cast<unsigned int>(a), static_cast<unsigned int>(b)) {
    init(cubeFlag, blueTeam);
}

void TestCube::init(bool cubeFlag, bool blueTeam) {
    this->cubeFlag = cubeFlag;
    this->blueTeam = blueTeam;
    type = SceneGraphType::TESTCUBE;
    setSphere(40.0f);
}

void TestCube::realUpdate(float) {}
