#pragma once

// Object list types of the scene graph; -1 in a node means none.
namespace SceneGraphType {
// A fixed underlying type: callers pass -1 for "no type", which must be a
// valid value of the enumeration.
enum SceneGraphType : int {
    PLAYER = 0,
    PROJECTILE = 1,
    TESTCUBE = 3,
};
} // namespace SceneGraphType
