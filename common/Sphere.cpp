#include "Sphere.h"

#include "LineSegment.h"

Sphere::Sphere(Vector3* center, float radius) : center(center), radius(radius) {}

bool Sphere::sphereSphere(const Sphere& a, const Sphere& b, Vector3* contact) {
    float reach = a.radius + b.radius;
    if (reach * reach < a.center->distanceSquared(*b.center)) {
        return false;
    }
    // Coincident centres leave the direction at zero, putting the contact at a centre.
    Vector3 direction = *b.center - *a.center;
    direction.normalise();
    if (contact != nullptr) {
        if (b.radius > a.radius) {
            *contact = *a.center + direction * a.radius;
        } else {
            *contact = *b.center - direction * b.radius;
        }
    }
    return true;
}

bool Sphere::sphereLineSegment(const Sphere& s, const LineSegment& l) {
    const Vector3& d = *l.direction;
    Vector3 w = *s.center - *l.start;
    float a = w * w;
    float b = w * d; // projection of the centre onto the segment, scaled by |d|^2
    float r = s.radius * s.radius;

    // Centre projects before the start (or the segment has no length): nearest point is the
    // start.
    if (b <= 0.0f) {
        return r >= a;
    }
    // Centre projects beyond the end: nearest point is the end, start + d.
    float dd = d * d;
    if (b >= dd) {
        return r >= a - 2.0f * b + dd;
    }
    // Otherwise the nearest point lies inside the segment: distance to the line.
    return r >= a - b * b / dd;
}

bool Sphere::collidesWith(const Sphere& other) const {
    Vector3 contact;
    return sphereSphere(*this, other, &contact);
}

bool Sphere::collidesWith(const LineSegment& l) const {
    return sphereLineSegment(*this, l);
}
