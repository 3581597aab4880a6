/*
 * Checks the collision layer through its public calls: the static sphere-sphere and sphere-segment
 * tests, CollisionObject's shape setup and its pairwise collidesWith, and CollisionHandler's walk
 * over two TransformLists. Probe objects are spheres that append a (self, partner) entry to a
 * shared vector from collisionResponse, so the order of that vector shows which object was told
 * first. Table-driven tests run each case through the static test and through collidesWith in both
 * directions, and require all of them to agree.
 */
#include "CollisionObject.h"

#include "CollisionHandler.h"
#include "LineSegment.h"
#include "Sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Contact = std::pair<const CollisionObject*, const CollisionObject*>; // (told, partner)

// Records every response it receives in a shared log.
class Probe : public CollisionObject {
public:
    // Places the probe and gives it a sphere at once; the shared log is borrowed, not owned, and
    // must outlive the probe.
    Probe(unsigned long long id, Vector3 at, float radius, std::vector<Contact>* log)
        : CollisionObject(id), log(log) {
        position = at;
        setSphere(radius);
    }
    // Each response adds one (this, other) entry, so a touching pair that is handled once leaves
    // two entries.
    void collisionResponse(CollisionObject* other) override { log->emplace_back(this, other); }

private:
    std::vector<Contact>* log;
};

struct SphereCase {
    const char* name;
    float radiusA;
    Vector3 centerA;
    float radiusB;
    Vector3 centerB;
    bool touches;
    // Ignored when touches is false, since the test then expects the contact argument to stay
    // unwritten.
    Vector3 contact; // when touching
};

TEST(SphereSphere, TouchingIncludesTheSumOfRadiiAndContactLiesOnTheSmallerSphere) {
    // Worked case: radii 4 and 1 exactly 5 apart touch, because the distance equals the sum of the
    // radii, and the contact (0,0,4) is the smaller sphere's centre at z=5 stepped back by its
    // radius 1. At 5.0001 apart they miss. With equal radii the point lies on the second sphere,
    // 1.5 - 1 = 0.5. The diagonal pair is sqrt(8), about 2.83, apart, which is more than 2.
    const SphereCase cases[] = {
        {"radii 4 and 1, exactly 5 apart", 4, Vector3(), 1, Vector3(0, 0, 5), true,
         Vector3(0, 0, 4)},
        {"radii 4 and 1, 5.0001 apart", 4, Vector3(), 1, Vector3(0, 0, 5.0001f), false, Vector3()},
        {"smaller second sphere", 4, Vector3(), 1, Vector3(0, 0, 3), true, Vector3(0, 0, 2)},
        {"smaller first sphere", 1, Vector3(0, 0, 3), 4, Vector3(), true, Vector3(0, 0, 2)},
        {"equal radii report on the second", 1, Vector3(), 1, Vector3(0, 0, 1.5f), true,
         Vector3(0, 0, 0.5f)},
        {"coincident centres", 2, Vector3(1, 1, 1), 1, Vector3(1, 1, 1), true, Vector3(1, 1, 1)},
        {"apart on a diagonal", 1, Vector3(), 1, Vector3(2, 2, 0), false, Vector3()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sphere is built from a pointer to its centre, so each case copies the centre into a
        // local that outlives both spheres.
        Vector3 centerA = c.centerA;
        Vector3 centerB = c.centerB;
        Sphere a(&centerA, c.radiusA);
        Sphere b(&centerB, c.radiusB);
        // A sentinel far from every expected point, so a miss must leave the contact argument
        // unchanged.
        const Vector3 untouched(-99, -99, -99);
        Vector3 contact = untouched;

        EXPECT_EQ(Sphere::sphereSphere(a, b, &contact), c.touches);
        // collidesWith must agree with the static test whichever sphere asks.
        EXPECT_EQ(a.collidesWith(b), c.touches);
        EXPECT_EQ(b.collidesWith(a), c.touches);
        const Vector3 expected = c.touches ? c.contact : untouched;
        EXPECT_NEAR(contact.x, expected.x, 1e-5f);
        EXPECT_NEAR(contact.y, expected.y, 1e-5f);
        EXPECT_NEAR(contact.z, expected.z, 1e-5f);
    }
}

struct SegmentCase {
    const char* name;
    Vector3 start;
    Vector3 direction;
    // direction is the full offset from start to end, not a unit vector: a start at -10 plus 9.5
    // ends at -0.5, which is inside.
    bool hits; // against the unit sphere at the origin
};

TEST(SphereSegment, NearestPointOfTheSegmentDecides) {
    // The boundary is inclusive: ending at x = -1 or passing at y = 1 counts as a hit, while
    // stopping at x = -2 or passing at y = 1.5 does not. A zero direction reduces the segment to
    // its start point.
    const SegmentCase cases[] = {
        {"starts inside", Vector3(0.5f, 0, 0), Vector3(10, 0, 0), true},
        {"ends inside", Vector3(-10, 0, 0), Vector3(9.5f, 0, 0), true},
        {"ends on the surface", Vector3(-10, 0, 0), Vector3(9, 0, 0), true},
        {"passes through", Vector3(-10, 0.5f, 0), Vector3(20, 0, 0), true},
        {"grazes at exactly the radius", Vector3(-10, 1, 0), Vector3(20, 0, 0), true},
        {"passes beside", Vector3(-10, 1.5f, 0), Vector3(20, 0, 0), false},
        {"stops short", Vector3(-10, 0, 0), Vector3(8, 0, 0), false},
        {"points away", Vector3(2, 0, 0), Vector3(10, 0, 0), false},
        {"zero length inside", Vector3(0, 0.5f, 0), Vector3(), true},
        {"zero length on the surface", Vector3(0, 0, -1), Vector3(), true},
        {"zero length outside", Vector3(0, 2, 0), Vector3(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default Vector3 is the origin that the case table assumes.
        Vector3 center;
        Vector3 start = c.start;
        Vector3 direction = c.direction;
        Sphere sphere(&center, 1.0f);
        // LineSegment also keeps pointers, here to the loop's local start and direction.
        LineSegment segment(&start, &direction);

        EXPECT_EQ(Sphere::sphereLineSegment(sphere, segment), c.hits);
        EXPECT_EQ(sphere.collidesWith(segment), c.hits);
        EXPECT_EQ(segment.collidesWith(sphere), c.hits);
    }
}

TEST(CollisionObjectShape, ShapeIsSetOnceAndFollowsThePosition) {
    // A fresh object has shape kind 0, meaning no shape; the first setSphere makes it 1.
    CollisionObject object(1ULL);
    EXPECT_EQ(object.shapeKind, 0);
    object.setSphere(4.0f);
    Sphere* sphere = object.sphere;
    ASSERT_NE(sphere, nullptr);

    // Both later shape calls are ignored: the first sphere, its radius of 4 and the empty segment
    // fields all stay as they were.
    object.setSphere(1.0f);
    object.setLineSegment(Vector3(0, 0, 5));
    EXPECT_EQ(object.shapeKind, 1);
    EXPECT_EQ(object.sphere, sphere);
    EXPECT_EQ(object.sphere->radius, 4.0f);
    EXPECT_EQ(object.lineSegment, nullptr);
    EXPECT_EQ(object.lineVector, Vector3());

    std::vector<Contact> log;
    // Radius 4 at the origin against radius 1 at z = 20 leaves the centres 20 apart, more than 5.
    // Moving to z = 16 makes the gap 4, so the sphere must follow its owner's position without
    // being set again.
    Probe target(2, Vector3(0, 0, 20), 1.0f, &log);
    EXPECT_FALSE(object.collidesWith(target));
    object.position = Vector3(0, 0, 16);
    EXPECT_TRUE(object.collidesWith(target));
}

struct OrientedSegmentCase {
    const char* name;
    Quaternion orientation;
    bool hits;
};

TEST(CollisionObjectShape, SegmentIsTurnedByItsOwnersOrientation) {
    // Pi, a half turn in radians; FromAxisAngle takes the angle first and the axis second.
    const float halfTurn = 3.14159265f;
    const OrientedSegmentCase cases[] = {
        {"identity points at the sphere", Quaternion(), true},
        {"quarter turn about y points past it",
         Quaternion::FromAxisAngle(halfTurn / 2, Vector3(0, 1, 0)), false},
        {"half turn about y points away", Quaternion::FromAxisAngle(halfTurn, Vector3(0, 1, 0)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Contact> log;
        Probe ball(1, Vector3(), 1.0f, &log);
        CollisionObject beam(2ULL);
        beam.position = Vector3(0, 0, -5);
        beam.orientation = c.orientation;
        // From z = -5 the unturned segment runs to z = 5, straight through the unit ball. A
        // quarter turn about y swings it sideways at z = -5, five units from the ball, and a half
        // turn points it towards z = -15.
        beam.setLineSegment(Vector3(0, 0, 10));
        // Shape kind 2 marks a segment.
        ASSERT_EQ(beam.shapeKind, 2);

        EXPECT_EQ(beam.collidesWith(ball), c.hits);
        EXPECT_EQ(ball.collidesWith(beam), c.hits);
        // The turned direction lives only during the test.
        EXPECT_EQ(beam.lineSegment->direction, &beam.lineVector);
        EXPECT_EQ(beam.lineVector, Vector3(0, 0, 10));
    }
}

TEST(CollisionObjectShape, PairsWithoutASphereNeverCollide) {
    CollisionObject bare(1ULL);
    CollisionObject alsoBare(2ULL);
    CollisionObject beam(3ULL);
    beam.setLineSegment(Vector3(0, 0, 1));
    CollisionObject otherBeam(4ULL);
    otherBeam.setLineSegment(Vector3(0, 0, 1));
    CollisionObject ball(5ULL);
    ball.setSphere(10.0f);

    // Every pair here involves a segment or a shapeless object, and each must report no collision,
    // including a sphere against a shapeless object asked from either side.
    EXPECT_FALSE(bare.collidesWith(alsoBare));
    EXPECT_FALSE(bare.collidesWith(ball));
    EXPECT_FALSE(ball.collidesWith(bare));
    EXPECT_FALSE(beam.collidesWith(otherBeam));
    EXPECT_FALSE(beam.collidesWith(bare));
}

TEST(CollisionHandlerTest, TellsBothPartnersFirstListObjectFirst) {
    std::vector<Contact> log;
    Probe p1(1, Vector3(0, 0, 0), 4, &log);
    Probe p2(2, Vector3(100, 0, 0), 4, &log);
    Probe q1(3, Vector3(104, 0, 0), 1, &log);  // touches p2 only
    Probe q2(4, Vector3(50, 0, 0), 100, &log); // touches both
    TransformList players{&p1, &p2};
    TransformList shots{&q1, &q2};

    // The handler pairs each first-list object with each second-list object in list order, and for
    // every touching pair it calls the first-list object's response before its partner's. p1
    // touches only q2 (50 apart, radii summing to 104), and p2 touches q1 (4 apart, sum 5) and
    // then q2, which gives the six entries below.
    CollisionHandler::handleCollissionsBetween(&players, &shots);
    const std::vector<Contact> expected = {{&p1, &q2}, {&q2, &p1}, {&p2, &q1},
                                           {&q1, &p2}, {&p2, &q2}, {&q2, &p2}};
    EXPECT_EQ(log, expected);
}

TEST(CollisionHandlerTest, NullListTestsNothing) {
    std::vector<Contact> log;
    Probe p(1, Vector3(), 4, &log);
    Probe q(2, Vector3(), 1, &log);
    TransformList list{&p, &q};
    // A null list on either side, or on both, must make the call do nothing at all.
    const std::pair<TransformList*, TransformList*> cases[] = {
        {nullptr, &list}, {&list, nullptr}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        CollisionHandler::handleCollissionsBetween(c.first, c.second);
    }
    EXPECT_TRUE(log.empty());

    CollisionHandler::handleCollissionsBetween(&list, &list); // proves the probes do touch
    EXPECT_FALSE(log.empty());
}

TEST(CollisionHandlerTest, EmptyListTestsNothing) {
    std::vector<Contact> log;
    Probe p(1, Vector3(), 4, &log);
    // An empty list on either side leaves nothing to pair.
    TransformList one{&p};
    TransformList none;
    CollisionHandler::handleCollissionsBetween(&one, &none);
    CollisionHandler::handleCollissionsBetween(&none, &one);
    EXPECT_TRUE(log.empty());
}

} // namespace
