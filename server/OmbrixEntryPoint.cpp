#include "OmbrixEntryPoint.h"

#include "General.h"
#include "SceneGraph.h"
#include "TestCube.h"

void OmbrixEntryPoint::init() {
    // Both cubes have id 0: clients are never told about them.
    redCube = new TestCube(0LL, true, false);
    redCube->translate(General::getInstance()->redStart());
    SceneGraph::getInstance()->attach(redCube);

    blueCube = new TestCube(0LL, true, true);
    blueCube->translate(General::getInstance()->blueStart());
    SceneGraph::getInstance()->attach(blueCube);
}

void OmbrixEntryPoint::update(float) {}
