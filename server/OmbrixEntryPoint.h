#pragma once

class TestCube;

// The static part of the world, built once at start-up: one cube at each
// team's start point. Kept by start-up for the whole run.
class OmbrixEntryPoint {
public:
    // Needs the spawn type set; runs before the object factory is initialised.
    void init();
    void update(float dt);

    TestCube* redCube = nullptr;  // not owned: the scene graph owns the cube
    TestCube* blueCube = nullptr; // not owned
};
