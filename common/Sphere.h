#pragma once

#include "Vector3.h"

class LineSegment;

// Sphere collision shape around a point owned by someone else (the object's position), so the
// shape follows the object without being updated.
class Sphere {
public:
    Sphere(Vector3* center, float radius);

    // True when the spheres touch or overlap (touching at exactly the sum of the radii counts).
    // On contact `contact` receives a point on the surface of the smaller sphere (the second
    // one when the radii are equal), on the side facing the other sphere; it may be null.
    static bool sphereSphere(const Sphere& a, const Sphere& b, Vector3* contact);
    // True when any point of the segment lies within the sphere (boundary included).
    static bool sphereLineSegment(const Sphere& s, const LineSegment& l);

    bool collidesWith(const Sphere& other) const;
    bool collidesWith(const LineSegment& l) const;

    Vector3* center; // not owning
    float radius;    // world units
};
