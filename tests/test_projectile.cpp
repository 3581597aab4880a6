/*
 * Tests for Projectile and TestCube: their construction, flight that lasts only while the lifetime
 * holds, what a shot does on contact, and how its removal is announced. Each test starts from a
 * fresh world and builds shooters and shots with the worldtest helpers. Then it either calls
 * update or collisionResponse directly or runs a CollisionHandler pass. expectOutcome ties each
 * event to three effects: destroy messages queued by UDP, nothing queued by TCP, and deletion,
 * which takes effect only when applyRemoveList runs.
 */
#include "Projectile.h"

#include "CollisionHandler.h"
#include "PacketSender.h"
#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "TestCube.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using worldtest::attachPlayer;
using worldtest::resetWorld;
using worldtest::shotBy;

// Ids of the ObjectDestroy messages waiting to go to every player by UDP.
std::vector<unsigned long long> udpDestroyBroadcasts() {
    // Decodes the UDP broadcast frames queued on the PacketSender and keeps the ids of the
    // ObjectDestroy messages among them.
    return worldtest::destroyedIds(
        worldtest::decodeFrames(PacketSender::getInstance()->pendingUdpBroadcasts()));
}

class ProjectileTest : public ::testing::Test {
protected:
    void SetUp() override { worldtest::freshWorld(); }
    void TearDown() override { resetWorld(); }

    static bool inWorld(unsigned long long id) {
        // The scene graph lookup takes a signed id, hence the cast.
        return SceneGraph::getInstance()->getOBjectById(static_cast<long long>(id)) != nullptr;
    }

    // What follows one event: the shot's removal went out by UDP exactly when
    // `announced`, nothing went out by TCP, and the end of the tick deletes the
    // shot exactly when `removed`.
    static void expectOutcome(unsigned long long id, bool announced, bool removed) {
        if (announced) {
            EXPECT_EQ(udpDestroyBroadcasts(), std::vector<unsigned long long>{id});
        } else {
            EXPECT_TRUE(udpDestroyBroadcasts().empty());
        }
        EXPECT_TRUE(PacketSender::getInstance()->pendingTcpBroadcasts().empty());
        // Broadcasts are checked before applyRemoveList. Only that call deletes a shot marked
        // during the event, so inWorld shows the state at the end of the tick.
        SceneGraph::getInstance()->applyRemoveList();
        EXPECT_EQ(inWorld(id), !removed);
    }
};

TEST_F(ProjectileTest, IsASmallNonReplicatingSphere) {
    // (1, 9) packs into the high and low 32 bits of the id, while the one-argument form keeps a
    // full id as given.
    Projectile shot(1u, 9u);
    EXPECT_EQ(shot.id, 0x0000000100000009ULL);
    EXPECT_EQ(shot.type, SceneGraphType::PROJECTILE);
    EXPECT_FALSE(shot.replicate);
    EXPECT_FLOAT_EQ(shot.lifetime, 20.0f);
    ASSERT_EQ(shot.shapeKind, CollisionObject::SPHERE_SHAPE);
    EXPECT_FLOAT_EQ(shot.sphere->radius, 1.0f);
    EXPECT_EQ(Projectile(0x0000000500000006ULL).id, 0x0000000500000006ULL);
}

// Each update subtracts dt from the lifetime first. The shot moves only while what is left is 0 or
// more; otherwise it stays put and is marked for removal. For example, 0.25 − 0.5 = −0.25, so the
// shot stays at x 10 and is gone after applyRemoveList.
TEST_F(ProjectileTest, FliesUntilItsLifetimeGoesBelowZero) {
    struct Case {
        float lifetime;
        float dt;
        bool moves;
        bool removed;
    } cases[] = {
        {20.0f, 1.0f / 30, true, false},
        {0.5f, 0.5f, true, false}, // exactly 0 left: still flies this tick
        {0.25f, 0.5f, false, true},
        {0.0f, 0.001f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lifetime " << c.lifetime << " dt " << c.dt);
        Player* shooter = attachPlayer(false);
        Projectile* shot = shotBy(shooter);
        unsigned long long id = shot->id;
        shot->position = Vector3(10, 0, 0);
        shot->velocity = Vector3(100, 0, 0);
        shot->lifetime = c.lifetime;

        SceneGraph::getInstance()->update(c.dt);
        EXPECT_FLOAT_EQ(shot->lifetime, c.lifetime - c.dt);
        EXPECT_FLOAT_EQ(shot->position.x, c.moves ? 10 + 100 * c.dt : 10);
        expectOutcome(id, false, c.removed); // an expiry is never announced
        // The world is reset between cases so that each one starts with only its own shooter and
        // shot.
        resetWorld();
    }
}

TEST_F(ProjectileTest, ExactlyZeroLifetimeIsRemovedOnTheNextTick) {
    Player* shooter = attachPlayer(false);
    Projectile* shot = shotBy(shooter);
    unsigned long long id = shot->id;
    shot->lifetime = 0.5f;
    shot->velocity = Vector3(0, 0, 30);

    // The first update leaves exactly 0, so the shot moves and survives the removal pass. The
    // second takes it to −0.5, so it does not move, is deleted, and sends no destroy message.
    shot->update(0.5f);
    SceneGraph::getInstance()->applyRemoveList();
    ASSERT_TRUE(inWorld(id));
    Vector3 last = shot->position;

    shot->update(0.5f);
    EXPECT_EQ(shot->position, last);
    SceneGraph::getInstance()->applyRemoveList();
    EXPECT_FALSE(inWorld(id));
    EXPECT_TRUE(udpDestroyBroadcasts().empty());
}

// A shot that is stopped is both announced by UDP and removed. It passes through its own shooter,
// its own team's cube and other projectiles. Every case runs once for a red shooter and once for a
// blue one.
TEST_F(ProjectileTest, ResponseDependsOnWhatItTouches) {
    enum Other { SHOOTER, ENEMY, TEAM_MATE, OWN_CUBE, ENEMY_CUBE, OTHER_SHOT };
    struct Case {
        const char* name;
        Other other;
        bool stopped;
    } cases[] = {
        {"its own shooter", SHOOTER, false},
        {"an enemy", ENEMY, true},
        {"a team mate", TEAM_MATE, true},
        {"its own team's cube", OWN_CUBE, false},
        {"the other team's cube", ENEMY_CUBE, true},
        {"another projectile", OTHER_SHOT, false},
    };
    for (bool blueShooter : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (blueShooter ? "blue " : "red ") << "shot hits " << c.name);
            Player* shooter = attachPlayer(blueShooter);
            Projectile* shot = shotBy(shooter);
            unsigned long long id = shot->id;
            CollisionObject* other = nullptr;
            switch (c.other) {
            case SHOOTER:
                other = shooter;
                break;
            case ENEMY:
                other = attachPlayer(!blueShooter);
                break;
            case TEAM_MATE:
                other = attachPlayer(blueShooter);
                break;
            case OWN_CUBE:
            case ENEMY_CUBE: {
                // The own cube takes the shooter's colour and the enemy cube the other one: a blue
                // shooter with ENEMY_CUBE gives (false == true), that is false, a red cube.
                bool cubeBlue = (c.other == OWN_CUBE) == blueShooter;
                other = new TestCube(0LL, true, cubeBlue);
                SceneGraph::getInstance()->attach(other);
                break;
            }
            case OTHER_SHOT:
                other = shotBy(attachPlayer(!blueShooter));
                break;
            }

            shot->collisionResponse(other);
            expectOutcome(id, c.stopped, c.stopped);
            resetWorld();
        }
    }
}

// Two enemies overlap the shot at the origin. One collision pass damages both by 42.42 and queues
// a destroy for each contact, yet removal is deferred, so the shot is deleted once.
TEST_F(ProjectileTest, EveryContactIsAnnouncedButTheShotIsRemovedOnce) {
    Player* shooter = attachPlayer(false);
    Player* first = attachPlayer(true);
    Player* second = attachPlayer(true);
    Projectile* shot = shotBy(shooter);
    first->position = second->position = shot->position = Vector3(0, 0, 0);
    unsigned long long id = shot->id;

    CollisionHandler::handleCollissionsBetween(
        SceneGraph::getInstance()->getListOfType(SceneGraphType::PLAYER),
        SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE));
    EXPECT_FLOAT_EQ(first->health, 100.0f - 42.42f);
    EXPECT_FLOAT_EQ(second->health, 100.0f - 42.42f);
    EXPECT_EQ(udpDestroyBroadcasts(), (std::vector<unsigned long long>{id, id}));
    SceneGraph::getInstance()->applyRemoveList();
    EXPECT_FALSE(inWorld(id));
}

TEST_F(ProjectileTest, ShotLeavingItsShootersCentreDoesNotHurtIt) {
    Player* shooter = attachPlayer(false);
    Projectile* shot = shotBy(shooter);
    unsigned long long id = shot->id;
    // A real collision pass over the shooter and its new shot leaves the shooter unharmed, sends
    // nothing and keeps the shot in the world.
    CollisionHandler::handleCollissionsBetween(
        SceneGraph::getInstance()->getListOfType(SceneGraphType::PLAYER),
        SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE));
    EXPECT_FLOAT_EQ(shooter->health, 100.0f);
    EXPECT_TRUE(udpDestroyBroadcasts().empty());
    SceneGraph::getInstance()->applyRemoveList();
    EXPECT_TRUE(inWorld(id));
}

TEST_F(ProjectileTest, CubeIsALargeObstacleThatNeverMovesOrReplicates) {
    // The four-argument form packs (1, 2) into the id; the checks show that the last two arguments
    // give cubeFlag false and blueTeam true.
    auto* cube = new TestCube(1, 2, false, true);
    SceneGraph::getInstance()->attach(cube);
    EXPECT_EQ(cube->id, 0x0000000100000002ULL);
    EXPECT_EQ(cube->type, SceneGraphType::TESTCUBE);
    EXPECT_TRUE(cube->blueTeam);
    EXPECT_FALSE(cube->cubeFlag);
    ASSERT_EQ(cube->shapeKind, CollisionObject::SPHERE_SHAPE);
    EXPECT_FLOAT_EQ(cube->sphere->radius, 40.0f);

    // Far from where a replicating node's model starts, with a velocity and
    // more than a second of ticks: a cube still neither moves nor sends.
    cube->position = Vector3(300, 0, 0);
    cube->velocity = Vector3(5, 5, 5);
    // Five ticks of 0.5 add up to 2.5 seconds.
    for (int i = 0; i < 5; ++i) {
        cube->update(0.5f);
    }
    EXPECT_EQ(cube->position, Vector3(300, 0, 0));
    EXPECT_TRUE(PacketSender::getInstance()->pendingUdpBroadcasts().empty());
}

} // namespace
