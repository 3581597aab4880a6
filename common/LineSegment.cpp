/*
 * Holds two borrowed point pointers and hands sphere collision to Sphere's segment test.
 */
#include "LineSegment.h"

#include "Sphere.h"

LineSegment::LineSegment(Vector3* start, Vector3* direction) : start(start), direction(direction) {}

bool LineSegment::collidesWith(const Sphere& s) const {
    return Sphere::sphereLineSegment(s, *this);
}
