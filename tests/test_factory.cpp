/*
 * Checks SceneObjectFactory against a fresh world. create makes an object whose 64-bit id has the
 * server id in the high 32 bits and, in the low bits, a counter shared by players and projectiles;
 * init restarts that counter. A created object only joins the SceneGraph when ship is called.
 * Players alternate between the red and blue teams, and OmbrixEntryPoint::init places one cube per
 * team. Both spawn indexes are reset in SetUp, so every test starts from the same team positions.
 */
#include "SceneObjectFactory.h"

#include "General.h"
#include "OmbrixEntryPoint.h"
#include "PacketSender.h"
#include "Player.h"
#include "Projectile.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "TestCube.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using worldtest::resetWorld;

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        worldtest::freshWorld();
        // Blue 0 and red 1 are the starting indexes that the GeneralTest fixture also uses.
        General::getInstance()->blueSpawnIndex = 0;
        General::getInstance()->redSpawnIndex = 1;
    }
    void TearDown() override { resetWorld(); }

    SceneObjectFactory* factory = SceneObjectFactory::getInstance();
};

TEST_F(FactoryTest, IdsCarryTheServerIdAndACounterSharedByAllObjects) {
    auto* player = static_cast<Player*>(factory->create(SceneGraphType::PLAYER));
    ASSERT_NE(player, nullptr);
    // The first id after the fresh world: server id 1 in the high word and counter value 2 in the
    // low word.
    EXPECT_EQ(player->id, 0x0000000100000002ULL);
    EXPECT_EQ(player->type, SceneGraphType::PLAYER);
    factory->ship(player);

    player->boostersOn = Player::fire;
    // Firing through applyBoosters creates a projectile, which takes counter value 3. Players and
    // projectiles therefore draw from one counter.
    player->applyBoosters(0.6f);
    TransformList* shots = SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE);
    ASSERT_NE(shots, nullptr);
    ASSERT_EQ(shots->size(), 1u);
    EXPECT_EQ(shots->front()->id, 0x0000000100000003ULL);

    Transform* next = factory->create(SceneGraphType::PROJECTILE);
    EXPECT_EQ(next->id, 0x0000000100000004ULL);
    EXPECT_EQ(next->type, SceneGraphType::PROJECTILE);
    delete next;
}

TEST_F(FactoryTest, InitStartsANewRunOfIds) {
    struct Case {
        int serverId;
        unsigned long long firstId;
    } cases[] = {{1, 0x0000000100000002ULL},
                 {7, 0x0000000700000002ULL},
                 {0, 0x0000000000000002ULL},
                 {0x7FFFFFFF, 0x7FFFFFFF00000002ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverId);
        // A player is created first so the counter has moved past its start; init must then
        // restart it. The 0x7FFFFFFF case shows that the server id fills the high 32 bits
        // unchanged.
        delete factory->create(SceneGraphType::PLAYER); // state left from an earlier run
        factory->init(c.serverId);
        Transform* first = factory->create(SceneGraphType::PROJECTILE);
        EXPECT_EQ(first->id, c.firstId);
        delete first;
    }
}

TEST_F(FactoryTest, PlayersAlternateRedAndBlueStartingWithRed) {
    bool expectedBlue = false;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Projectiles in between do not change the turn.
        delete factory->create(SceneGraphType::PROJECTILE);
        auto* player = static_cast<Player*>(factory->create(SceneGraphType::PLAYER));
        EXPECT_EQ(player->blueTeam, expectedBlue);
        // The team decides the spawn x: red at 500, blue at -500.
        EXPECT_FLOAT_EQ(player->position.x, expectedBlue ? -500.0f : 500.0f);
        EXPECT_EQ(player->boostersOn, 0u);
        EXPECT_FLOAT_EQ(player->health, 100.0f);
        expectedBlue = !expectedBlue;
        delete player;
    }
}

TEST_F(FactoryTest, UnknownTypesAreReportedAndMakeNothing) {
    for (int type : {2, 3, -1, 1000}) {
        SCOPED_TRACE(type);
        // stdout is flushed first, so earlier buffered output does not end up in the captured
        // text. The message has no trailing newline.
        fflush(stdout);
        testing::internal::CaptureStdout();
        Transform* made = factory->create(type);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(output, "Error creating type of " + std::to_string(type));
    }
    // No id was used up.
    Transform* player = factory->create(SceneGraphType::PLAYER);
    // The failed calls did not advance the counter, so the first real object still gets counter
    // value 2.
    EXPECT_EQ(player->id, 0x0000000100000002ULL);
    delete player;
}

TEST_F(FactoryTest, ShipPutsTheObjectIntoTheWorld) {
    auto* player = static_cast<Player*>(factory->create(SceneGraphType::PLAYER));
    // A newly created object is not yet reachable by id in the scene graph.
    EXPECT_EQ(SceneGraph::getInstance()->getOBjectById(static_cast<long long>(player->id)),
              nullptr);
    factory->ship(player);
    EXPECT_EQ(player->parent, SceneGraph::getInstance());
    EXPECT_EQ(SceneGraph::getInstance()->getOBjectById(static_cast<long long>(player->id)), player);
    TransformList* players = SceneGraph::getInstance()->getListOfType(SceneGraphType::PLAYER);
    ASSERT_NE(players, nullptr);
    // ship appends the object to the end of its type's list.
    EXPECT_EQ(players->back(), player);
}

TEST_F(FactoryTest, WorldSetupPlacesOneCubePerTeamAtItsStart) {
    OmbrixEntryPoint world;
    world.init();
    ASSERT_NE(world.redCube, nullptr);
    ASSERT_NE(world.blueCube, nullptr);
    EXPECT_FALSE(world.redCube->blueTeam);
    EXPECT_TRUE(world.blueCube->blueTeam);
    EXPECT_TRUE(world.redCube->cubeFlag);
    // Both cubes carry id 0, which is why the by-id lookup further down can hold only one of them.
    EXPECT_EQ(world.redCube->id, 0u);
    EXPECT_EQ(world.blueCube->id, 0u);
    EXPECT_EQ(world.redCube->position, Vector3(500, 0, 0));
    EXPECT_EQ(world.blueCube->position, Vector3(-500, 0, 0));

    TransformList* cubes = SceneGraph::getInstance()->getListOfType(SceneGraphType::TESTCUBE);
    ASSERT_NE(cubes, nullptr);
    EXPECT_EQ(*cubes, (TransformList{world.redCube, world.blueCube}));
    // Same id: the index keeps the later one.
    EXPECT_EQ(SceneGraph::getInstance()->getOBjectById(0), world.blueCube);
    // Clients are told nothing about cubes.
    EXPECT_TRUE(PacketSender::getInstance()->pendingTcpBroadcasts().empty());
    EXPECT_TRUE(PacketSender::getInstance()->pendingUdpBroadcasts().empty());
}

TEST_F(FactoryTest, UnderEvenSpawnTheCubesTakeTheFirstCellOfEachTeam) {
    General* general = General::getInstance();
    // With even spawn, each team index advances by 2 per placement. The cubes move red from 1 to 3
    // and blue from 0 to 2, and the two players then move them to 5 and 4.
    general->spawnType = 1;
    OmbrixEntryPoint world;
    world.init();
    EXPECT_EQ(general->redSpawnIndex, 3);
    EXPECT_EQ(general->blueSpawnIndex, 2);

    auto* red = static_cast<Player*>(factory->create(SceneGraphType::PLAYER));
    auto* blue = static_cast<Player*>(factory->create(SceneGraphType::PLAYER));
    EXPECT_EQ(general->redSpawnIndex, 5);
    EXPECT_EQ(general->blueSpawnIndex, 4);
    delete red;
    delete blue;
}

} // namespace
