#pragma once

#include "LineSegment.h"
#include "Sphere.h"
#include "Transform.h"

#include <cstdint>

// Scene node with one collision shape: a sphere around its position or a segment starting
// there. The shape is set once and never replaced.
class CollisionObject : public Transform {
public:
    enum ShapeKind { NO_SHAPE = 0, SPHERE_SHAPE = 1, SEGMENT_SHAPE = 2 };

    CollisionObject(unsigned int a, unsigned int b); // id = a * 2^32 + b
    explicit CollisionObject(unsigned long long id);
    ~CollisionObject() override;

    // Back to no shape.
    void init();

    // Both only take effect while the object has no shape yet.
    void setSphere(float radius);
    void setLineSegment(Vector3 v); // `v` in the object's own frame

    // Sphere against sphere or segment against sphere; every other pairing is false.
    bool collidesWith(CollisionObject& other);

    // Told of every contact found by the collision handler; must not change the object lists
    // (removals go through the scene graph's remove list).
    virtual void collisionResponse(CollisionObject* other);

    Sphere* sphere;           // owned, null unless shapeKind is SPHERE_SHAPE
    LineSegment* lineSegment; // owned, null unless shapeKind is SEGMENT_SHAPE
    Vector3 lineVector;       // the segment in the object's own frame
    int32_t shapeKind;        // ShapeKind value

private:
    // Segment against sphere with the segment turned by `owner`'s current orientation.
    static bool segmentHitsSphere(CollisionObject& owner, const Sphere& s);
};
