#pragma once

// Object list types of the scene graph; -1 in a node means none.
namespace SceneGraphType {
enum SceneGraphType {
    PLAYER = 0,
    PROJECTILE = 1,
    TESTCUBE = 3,
};
} // namespace SceneGraphType
