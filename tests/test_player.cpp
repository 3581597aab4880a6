/*
 * Tests for Player: where a new player starts and with what state, how booster bits turn into
 * thrust, the speed cap, the fire timer, the spawned projectile and its TCP announcement, damage,
 * respawn and kill scoring, and the UDP key. applyBoosters is the per-tick entry the tests drive:
 * it thrusts from the bits, caps the speed, moves the ship, may fire, and clears the bits. Players
 * and shots come from the worldtest helpers on a fresh world. Results are read back from the
 * SceneGraph, from the shared General team scores and from PacketSender's queued broadcasts and
 * per-player infos.
 */
#include "Player.h"

#include "General.h"
#include "PacketSender.h"
#include "Projectile.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "WorldTestSupport.h"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::udp;

using worldtest::attachPlayer;
using worldtest::decodeFrames;
using worldtest::infosQueuedFor;
using worldtest::resetWorld;
using worldtest::shotBy;

// Compares each component within 1e-4, which is loose enough for the square roots in kFacingPlusX
// and in the speed-cap case.
void expectVector(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// A quarter turn about +y: the ship's forward (+z) points along world +x.
const Quaternion kFacingPlusX(std::sqrt(0.5f), 0, std::sqrt(0.5f), 0);

// General is a single shared instance, so its team scores are zeroed here or kills from one test
// would carry into the next; TearDown's resetWorld pairs with freshWorld.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        worldtest::freshWorld();
        General::getInstance()->redTeamScore = 0;
        General::getInstance()->blueTeamScore = 0;
    }
    void TearDown() override { resetWorld(); }
};

TEST_F(PlayerTest, StartsAtItsTeamStartWithFullHealthAndNoConnection) {
    // The third argument picks blue: false starts at x +500, true at x −500. The id packs the
    // first argument into the high 32 bits and the second into the low, so (1, 7) gives
    // 0x0000000100000007.
    Player red(1u, 7u, false, 100);
    Player blue(1u, 8u, true, 30);
    EXPECT_EQ(red.id, 0x0000000100000007ULL);
    EXPECT_EQ(red.type, SceneGraphType::PLAYER);
    expectVector(red.position, Vector3(500, 0, 0));
    expectVector(blue.position, Vector3(-500, 0, 0));
    // The respawn inside construction restores full health whatever was asked.
    EXPECT_FLOAT_EQ(blue.health, 100.0f);
    EXPECT_EQ(red.score, 0);
    // A new player has no TCP socket, and its UDP endpoint is the IPv4 any address on port 0,
    // which getUDPid reads later.
    EXPECT_EQ(red.tcpSocket, nullptr);
    EXPECT_EQ(red.getTCPid(), nullptr);
    EXPECT_TRUE(red.udpEndpoint.address().is_v4());
    EXPECT_EQ(red.udpEndpoint, udp::endpoint(udp::v4(), 0));
    EXPECT_EQ(red.shapeKind, CollisionObject::SPHERE_SHAPE);
    EXPECT_FLOAT_EQ(red.sphere->radius, 4.0f);
}

// Each set bit adds one unit of velocity along a ship axis: 0x1 +z, 0x2 −z, 0x4 −x, 0x8 +x, 0x10
// +y, 0x20 −y. Opposite bits cancel, and the orientation turns the sum into world space, so under
// kFacingPlusX forward becomes +x and the ship's +x becomes world −z.
TEST_F(PlayerTest, BoosterBitsThrustInTheShipsOwnFrame) {
    const float root2 = std::sqrt(2.0f);
    struct Case {
        uint32_t bits;
        Quaternion orientation;
        Vector3 velocity; // after one tick from rest
    } cases[] = {
        {0x1, Quaternion(), Vector3(0, 0, 1)},
        {0x2, Quaternion(), Vector3(0, 0, -1)},
        {0x4, Quaternion(), Vector3(-1, 0, 0)},
        {0x8, Quaternion(), Vector3(1, 0, 0)},
        {0x10, Quaternion(), Vector3(0, 1, 0)},
        {0x20, Quaternion(), Vector3(0, -1, 0)},
        {0x1 | 0x2, Quaternion(), Vector3(0, 0, 0)},
        {0x4 | 0x8 | 0x10 | 0x20, Quaternion(), Vector3(0, 0, 0)},
        {0x1 | 0x8, Quaternion(), Vector3(1, 0, 1)}, // length sqrt(2): not normalised
        {0x1, kFacingPlusX, Vector3(1, 0, 0)},
        {0x1 | 0x8, kFacingPlusX, Vector3(1, 0, -1)},
        {0x40 | 0x80000000u | 0x3F000000u, Quaternion(), Vector3(0, 0, 0)}, // ignored bits
    };
    // Each case takes a newly attached player at rest. The position then advances by the new
    // velocity times dt, so 0x1 with dt 0.5 moves z by 0.5. The bits are cleared afterwards, so a
    // tick without fresh input does not thrust again.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << c.bits);
        Player* player = attachPlayer(false);
        player->orientation = c.orientation;
        player->boostersOn = c.bits;
        Vector3 start = player->position;
        player->applyBoosters(0.5f);
        expectVector(player->velocity, c.velocity);
        expectVector(player->position, start + c.velocity * 0.5f);
        EXPECT_EQ(player->boostersOn, 0u);
    }
    // Uses a different dt to show that the length of the combined thrust is sqrt(2) whatever the
    // tick length.
    Player* diagonal = attachPlayer(false);
    diagonal->boostersOn = 0x1 | 0x8;
    diagonal->applyBoosters(0.1f);
    EXPECT_FLOAT_EQ(diagonal->velocity.length(), root2);
}

// Three ticks with different dt each add exactly 1 to z, giving 3, so thrust is a fixed kick per
// call and not acceleration times dt.
TEST_F(PlayerTest, ThrustIsAddedPerTickNotPerSecond) {
    Player* player = attachPlayer(false);
    for (float dt : {0.01f, 0.5f, 0.03f}) {
        player->boostersOn = 0x1;
        player->applyBoosters(dt);
    }
    expectVector(player->velocity, Vector3(0, 0, 3));
    // Without new bits the ship keeps its speed: there is no drag.
    player->applyBoosters(1.0f);
    expectVector(player->velocity, Vector3(0, 0, 3));
}

// The cap applies after thrust, and to any speed above 50, and scales the vector back to length 50
// without turning it. In the last case (0,0,50) plus (1,0,0) gives (1,0,50) of length sqrt(2501) ≈
// 50.01, which is then scaled by 50/sqrt(2501).
TEST_F(PlayerTest, SpeedIsCappedAtFiftyAfterThrust) {
    struct Case {
        Vector3 velocity;
        uint32_t bits;
        Vector3 expected;
    } cases[] = {
        {Vector3(50, 0, 0), 0x8, Vector3(50, 0, 0)},    // thrusting at the cap stays there
        {Vector3(49.5f, 0, 0), 0x8, Vector3(50, 0, 0)}, // crossing it is scaled back
        {Vector3(49, 0, 0), 0x8, Vector3(50, 0, 0)},    // exactly 50 is allowed
        {Vector3(30, 0, 0), 0x8, Vector3(31, 0, 0)},
        {Vector3(60, 0, 0), 0, Vector3(50, 0, 0)}, // above the cap even without thrust
        {Vector3(0, 0, 50), 0x8, Vector3(50 / std::sqrt(2501.0f), 0, 2500 / std::sqrt(2501.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity.toString() << " bits " << c.bits);
        Player* player = attachPlayer(false);
        player->velocity = c.velocity;
        player->boostersOn = c.bits;
        player->applyBoosters(1.0f / 30);
        expectVector(player->velocity, c.expected);
        // Also checks that no case leaves the speed above 50 beyond float tolerance.
        EXPECT_LE(player->velocity.length(), 50.0f + 1e-4f);
    }
}

TEST_F(PlayerTest, FiresOnlyOnceMoreThanHalfASecondHasPassed) {
    Player* player = attachPlayer(true);
    // The fire bit is held in every tick; dt 0.25 is exact in binary.
    std::vector<bool> fired;
    // Seven ticks cover two firing cycles. The projectile list can be absent before the first
    // shot, so a null list counts as zero.
    for (int tick = 0; tick < 7; ++tick) {
        TransformList* shots = SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE);
        std::size_t before = shots ? shots->size() : 0;
        player->boostersOn = Player::fire;
        player->applyBoosters(0.25f);
        shots = SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE);
        fired.push_back((shots ? shots->size() : 0) > before);
    }
    // 0.25, 0.5 (not enough), 0.75 fires and restarts the timer, and so on.
    EXPECT_EQ(fired, (std::vector<bool>{false, false, true, false, false, true, false}));
    // The second shot resets the timer at tick six, and the seventh tick adds 0.25 again.
    EXPECT_FLOAT_EQ(player->shootTimer, 0.25f);
}

TEST_F(PlayerTest, FiredProjectileFliesFromTheShipAndIsAnnounced) {
    Player* player = attachPlayer(true);
    player->orientation = kFacingPlusX;
    player->velocity = Vector3(0, 10, 0);
    // 0.6 plus the 0.5 tick gives 1.1, past the half-second threshold, so this single call fires.
    player->shootTimer = 0.6f;
    player->boostersOn = Player::fire;
    unsigned long long expectedId = player->id + 1; // next id of the factory
    player->applyBoosters(0.5f);

    TransformList* shots = SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE);
    ASSERT_NE(shots, nullptr);
    ASSERT_EQ(shots->size(), 1u);
    auto* shot = static_cast<Projectile*>(shots->front());
    EXPECT_EQ(shot->id, expectedId);
    // The shot is registered by id and attached directly under the scene graph root.
    EXPECT_EQ(SceneGraph::getInstance()->getOBjectById(expectedId), shot);
    EXPECT_EQ(shot->parent, SceneGraph::getInstance());
    // The shot's velocity is the ship's (0,10,0) plus 100 along the ship's forward, which
    // kFacingPlusX turns into world +x.
    expectVector(shot->velocity, Vector3(100, 10, 0));
    expectVector(shot->position, Vector3(-500, 5, 0)); // where the ship is after moving
    EXPECT_EQ(shot->orientation, kFacingPlusX);
    EXPECT_EQ(shot->ownerId, player->id);
    EXPECT_TRUE(shot->blueTeam);
    // Firing resets the timer to exactly 0, not to the amount over the threshold.
    EXPECT_EQ(player->shootTimer, 0.0f);

    // The spawn goes out once to every client over TCP as OBJECT_INFO. Its objecttype is 1,
    // against 0 for the player infos below, and it carries projectile data only.
    auto events = decodeFrames(PacketSender::getInstance()->pendingTcpBroadcasts());
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0]->messageType, MessageTypes::OBJECT_INFO);
    const auto& info = *static_cast<Ombrix::ObjectInfo*>(events[0]->message);
    EXPECT_EQ(info.id(), expectedId);
    EXPECT_EQ(info.objecttype(), 1u);
    EXPECT_FLOAT_EQ(info.position().y(), 5.0f);
    EXPECT_FLOAT_EQ(info.orientation().w(), kFacingPlusX.w);
    EXPECT_FLOAT_EQ(info.orientation().y(), kFacingPlusX.y);
    EXPECT_FLOAT_EQ(info.projectiledata().velocity().x(), 100.0f);
    EXPECT_FLOAT_EQ(info.projectiledata().velocity().y(), 10.0f);
    EXPECT_TRUE(info.projectiledata().blueteam());
    EXPECT_FALSE(info.has_playerdata());
}

// Each enemy hit takes 42.42: 100 becomes 57.58, then 15.16. A third hit would leave −27.26, so
// the victim respawns instead.
TEST_F(PlayerTest, ThreeEnemyHitsKillAndRespawnTheVictim) {
    Player* victim = attachPlayer(false);
    Player* shooter = attachPlayer(true);
    Projectile* shot = shotBy(shooter);

    victim->collisionResponse(shot);
    EXPECT_FLOAT_EQ(victim->health, 100.0f - 42.42f);
    EXPECT_NEAR(victim->health, 57.58f, 1e-4f);
    victim->collisionResponse(shot);
    EXPECT_NEAR(victim->health, 15.16f, 1e-4f);

    // Moving, turning and arming the victim before the fatal hit shows that respawn resets more
    // than health: position goes to the red start (500,0,0), and velocity, orientation and shoot
    // timer are cleared.
    victim->position = Vector3(1, 2, 3);
    victim->velocity = Vector3(20, 0, 0);
    victim->orientation = kFacingPlusX;
    victim->shootTimer = 0.3f;
    victim->collisionResponse(shot);
    EXPECT_FLOAT_EQ(victim->health, 100.0f);
    expectVector(victim->position, Vector3(500, 0, 0));
    expectVector(victim->velocity, Vector3(0, 0, 0));
    EXPECT_EQ(victim->orientation, Quaternion());
    EXPECT_EQ(victim->shootTimer, 0.0f);

    // The blue shooter gains 1 and so does the blue team; the victim's own score is untouched.
    EXPECT_EQ(shooter->score, 1);
    EXPECT_EQ(victim->score, 0);
    EXPECT_EQ(General::getInstance()->blueTeamScore, 1);
    EXPECT_EQ(General::getInstance()->redTeamScore, 0);

    // Its own client hears of each hit, of the respawn and once more after the scoring.
    auto infos = infosQueuedFor(victim);
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_NEAR(infos[0].playerdata().health(), 57.58f, 1e-4f);
    EXPECT_NEAR(infos[1].playerdata().health(), 15.16f, 1e-4f);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_FLOAT_EQ(infos[i].playerdata().health(), 100.0f);
        EXPECT_FLOAT_EQ(infos[i].position().x(), 500.0f);
    }
    // The respawn info still shows blue at 0, so it is queued before the team score changes; the
    // fourth info carries the new total.
    EXPECT_EQ(infos[2].playerdata().blueteamscore(), 0);
    EXPECT_EQ(infos[3].playerdata().blueteamscore(), 1);
    // Every victim info carries its id, objecttype 0 and health, but never the name or team
    // fields.
    for (const auto& info : infos) {
        EXPECT_EQ(info.id(), victim->id);
        EXPECT_EQ(info.objecttype(), 0u);
        EXPECT_FALSE(info.playerdata().has_name());
        EXPECT_FALSE(info.playerdata().has_blueteam());
    }

    // The shooter gets a single info with its new score and both team totals.
    auto shooterInfos = infosQueuedFor(shooter);
    ASSERT_EQ(shooterInfos.size(), 1u);
    EXPECT_EQ(shooterInfos[0].playerdata().score(), 1);
    EXPECT_EQ(shooterInfos[0].playerdata().blueteamscore(), 1);
    EXPECT_EQ(shooterInfos[0].playerdata().redteamscore(), 0);
}

// Killing an enemy gives the shooter and its team +1 each. Killing a team mate costs the shooter 1
// and leaves the team scores alone. A shot whose owner cannot be found scores nothing and sends
// the shooter nothing. In every case the victim respawns and gets two infos.
TEST_F(PlayerTest, KillScoresByTheTeamsOfShooterAndVictim) {
    enum Shooter { RED, BLUE, GONE };
    struct Case {
        const char* name;
        bool victimBlue;
        Shooter shooter;
        int shooterScore, redTeam, blueTeam;
    } cases[] = {
        {"blue kills red", false, BLUE, 1, 0, 1},   {"red kills blue", true, RED, 1, 1, 0},
        {"red team kill", false, RED, -1, 0, 0},    {"blue team kill", true, BLUE, -1, 0, 0},
        {"shooter has left", false, GONE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called by hand so that each case gets zeroed scores and a fresh world; the
        // fixture runs it only once per test.
        SetUp();
        Player* victim = attachPlayer(c.victimBlue);
        Player* shooter = attachPlayer(c.shooter == BLUE);
        Projectile* shot = shotBy(shooter);
        if (c.shooter == GONE) {
            shot->ownerId = 0x00000001FFFFFFFFULL; // no such object
        }
        // With health at 10, any single hit is fatal.
        victim->health = 10.0f;
        victim->collisionResponse(shot);
        EXPECT_FLOAT_EQ(victim->health, 100.0f);
        EXPECT_EQ(victim->score, 0);
        EXPECT_EQ(shooter->score, c.shooterScore);
        EXPECT_EQ(General::getInstance()->redTeamScore, c.redTeam);
        EXPECT_EQ(General::getInstance()->blueTeamScore, c.blueTeam);
        EXPECT_EQ(infosQueuedFor(shooter).size(), c.shooter == GONE ? 0u : 1u);
        EXPECT_EQ(infosQueuedFor(victim).size(), 2u);
    }
}

TEST_F(PlayerTest, HitsThatDoNotCount) {
    Player* player = attachPlayer(false);
    Player* mate = attachPlayer(false);

    Projectile* own = shotBy(player);
    // A player's own shot does no damage.
    player->collisionResponse(own);
    EXPECT_FLOAT_EQ(player->health, 100.0f);

    // Only projectiles hurt.
    player->collisionResponse(mate);
    EXPECT_FLOAT_EQ(player->health, 100.0f);
    // Neither ignored contact queues any info for the player.
    EXPECT_TRUE(infosQueuedFor(player).empty());

    // A team mate's shot does.
    player->collisionResponse(shotBy(mate));
    EXPECT_FLOAT_EQ(player->health, 100.0f - 42.42f);
}

TEST_F(PlayerTest, UdpKeyIsTheLastTwoOctetsAndTheQport) {
    struct Case {
        const char* address;
        unsigned short port;
        uint16_t qport;
        long long key;
    } cases[] = {
        {"192.168.1.20", 9001, 2, 0x01140002},
        {"192.168.1.20", 40000, 2, 0x01140002}, // the port is not part of the key
        {"10.0.1.20", 9001, 2, 0x01140002},     // nor are the first two octets
        {"0.0.0.0", 0, 0, 0},
        {"255.255.255.255", 1, 0xFFFF, 0xFFFFFFFFLL}, // stays positive: high half zero
        {"127.0.0.1", 5, 0x8000, 0x00018000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Player player(1u, 2u, false, 100);
        player.udpEndpoint = udp::endpoint(make_address(c.address), c.port);
        player.qport = c.qport;
        EXPECT_EQ(player.getUDPid(), c.key);
    }
}

TEST_F(PlayerTest, UdpKeyOfANonIpv4EndpointIsZero) {
    Player player(1u, 2u, false, 100);
    player.qport = 7;
    player.udpEndpoint = udp::endpoint(make_address("::1"), 9001);
    EXPECT_EQ(player.getUDPid(), 0);
}

} // namespace
