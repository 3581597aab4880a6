/*
 * Gives a Transform one owned collision shape built on its own position field, and answers
 * pairwise hit tests according to the shape kinds. A segment is turned by the owner's orientation
 * only for the length of a test. The shapes hold pointers into the object, so they follow its
 * moves without any update.
 */
#include "CollisionObject.h"

CollisionObject::CollisionObject(unsigned int a, unsigned int b)
    : Transform(a, b), sphere(nullptr), lineSegment(nullptr), shapeKind(NO_SHAPE) {}

CollisionObject::CollisionObject(unsigned long long id)
    : Transform(id), sphere(nullptr), lineSegment(nullptr), shapeKind(NO_SHAPE) {}

CollisionObject::~CollisionObject() {
    delete sphere;
    delete lineSegment;
}

// Frees both shapes and resets the kind, after which setSphere or setLineSegment takes effect
// again.
void CollisionObject::init() {
    delete sphere;
    delete lineSegment;
    sphere = nullptr;
    lineSegment = nullptr;
    shapeKind = NO_SHAPE;
}

// A second call is ignored: setSphere(4) followed by setSphere(1) leaves the radius at 4.
void CollisionObject::setSphere(float radius) {
    if (shapeKind != NO_SHAPE) {
        return;
    }
    shapeKind = SPHERE_SHAPE;
    sphere = new Sphere(&position, radius);
}

void CollisionObject::setLineSegment(Vector3 v) {
    if (shapeKind != NO_SHAPE) {
        return;
    }
    shapeKind = SEGMENT_SHAPE;
    lineVector = v;
    // The segment points at this object's position and lineVector, so it is valid only while the
    // object lives.
    lineSegment = new LineSegment(&position, &lineVector);
}

bool CollisionObject::collidesWith(CollisionObject& other) {
    if (shapeKind == SPHERE_SHAPE && other.shapeKind == SPHERE_SHAPE) {
        return sphere->collidesWith(*other.sphere);
    }
    // Both orders of segment against sphere use one helper, with the segment's owner passed first.
    if (shapeKind == SEGMENT_SHAPE && other.shapeKind == SPHERE_SHAPE) {
        return segmentHitsSphere(*this, *other.sphere);
    }
    if (shapeKind == SPHERE_SHAPE && other.shapeKind == SEGMENT_SHAPE) {
        return segmentHitsSphere(other, *sphere);
    }
    return false;
}

void CollisionObject::collisionResponse(CollisionObject* /*other*/) {}

bool CollisionObject::segmentHitsSphere(CollisionObject& owner, const Sphere& s) {
    // lineVector stays in the object's own frame; the segment points at the rotated local copy
    // only during the test.
    Vector3 turned = owner.orientation.rotate(owner.lineVector);
    owner.lineSegment->direction = &turned;
    bool hit = s.collidesWith(*owner.lineSegment);
    // Never leave the shape pointing at this stack frame.
    owner.lineSegment->direction = &owner.lineVector;
    return hit;
}
