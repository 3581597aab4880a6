#pragma once

#include "Vector3.h"

class Sphere;

// Segment collision shape from `start` to `start + direction`; both points are owned by
// someone else (the object's position and, during a test, its turned segment vector).
class LineSegment {
public:
    LineSegment(Vector3* start, Vector3* direction);

    bool collidesWith(const Sphere& s) const;

    Vector3* start;     // not owning
    Vector3* direction; // not owning
};
