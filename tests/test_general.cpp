/*
 * Tests how General picks team start positions. spawnType 0 scatters points randomly over a slab
 * around each team centre, and 1 walks a grid by per-team indexes, blue on even indexes and red on
 * odd, each advanced by 2 before use. Any other value returns a fixed point per team. The grid's
 * size depends on how many players are attached to the SceneGraph, so the tests attach players
 * first and then check getStartingPointWithin against the cell arithmetic.
 */
#include "General.h"

#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// The grid tests use centre (0,0,0) and full sizes 500 x 200 x 200, so cells start at the minimum
// corner (-250,-100,-100).
const Vector3 kGridCentre(0, 0, 0);
const Vector3 kGridExtent(500, 200, 200);

class GeneralTest : public ::testing::Test {
protected:
    void SetUp() override {
        worldtest::removeAllObjects();
        general->spawnType = 2;
        general->redTeamScore = 0;
        general->blueTeamScore = 0;
        general->blueSpawnIndex = 0;
        general->redSpawnIndex = 1;
    }
    void TearDown() override { worldtest::removeAllObjects(); }

    // Attaches `count` players; they are placed under spawn type 2 so that
    // building them does not move the grid indexes under test.
    void attachPlayers(int count) {
        // Constructing a Player places it through the start functions. Switching to point spawn
        // while constructing keeps the grid indexes under test unchanged. Odd i makes a blue
        // player.
        int saved = general->spawnType;
        general->spawnType = 2;
        for (int i = 0; i < count; ++i) {
            SceneGraph::getInstance()->attach(new Player(1u, 100u + i, i % 2 == 1, 100));
        }
        general->spawnType = saved;
    }

    General* general = General::getInstance();
};

void expectVector(const Vector3& actual, const Vector3& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

// The two teams never share a grid cell index: blue even, red odd.
TEST_F(GeneralTest, EvenSpawnAdvancesBlueOnEvenAndRedOnOddIndexes) {
    general->spawnType = 1;
    for (int i = 0; i < 5; ++i) {
        general->blueStart();
        general->redStart();
        EXPECT_EQ(general->blueSpawnIndex % 2, 0);
        EXPECT_EQ(general->redSpawnIndex % 2, 1);
    }
    // Five rounds of +2 from blue 0 and red 1 end at 10 and 11.
    EXPECT_EQ(general->blueSpawnIndex, 10);
    EXPECT_EQ(general->redSpawnIndex, 11);
}

TEST_F(GeneralTest, PointSpawnPutsEveryObjectOfATeamOnOnePoint) {
    // Neither 7 nor -1 is a plane or even spawn type, so they behave like 2: fixed points and
    // untouched indexes.
    for (int spawnType : {2, 7, -1}) {
        SCOPED_TRACE(spawnType);
        general->spawnType = spawnType;
        for (int i = 0; i < 3; ++i) {
            expectVector(general->blueStart(), Vector3(-500, 0, 0));
            expectVector(general->redStart(), Vector3(500, 0, 0));
        }
        EXPECT_EQ(general->blueSpawnIndex, 0);
        EXPECT_EQ(general->redSpawnIndex, 1);
    }
}

TEST_F(GeneralTest, PlaneSpawnScattersEachTeamOverItsSlabOnAHundredthRaster) {
    general->spawnType = 0;
    struct Case {
        bool blue;
        float centreX;
    } cases[] = {{false, 500}, {true, -500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blue ? "blue" : "red");
        bool sawDifferentPoints = false;
        Vector3 first = c.blue ? general->blueStart() : general->redStart();
        for (int i = 0; i < 500; ++i) {
            Vector3 p = c.blue ? general->blueStart() : general->redStart();
            sawDifferentPoints = sawDifferentPoints || !(p == first);
            // In plane spawn the x range is 1 wide around the team centre and y and z are within
            // (-50, 50]. The hundredths check allows 0.05 for float error, so 499.37 passes while
            // a value such as 499.375 would fail.
            EXPECT_GT(p.x, c.centreX - 0.5f);
            EXPECT_LE(p.x, c.centreX + 0.5f);
            EXPECT_GT(p.y, -50.0f);
            EXPECT_LE(p.y, 50.0f);
            EXPECT_GT(p.z, -50.0f);
            EXPECT_LE(p.z, 50.0f);
            for (float coordinate : {p.x, p.y, p.z}) {
                float hundredths = coordinate * 100;
                EXPECT_NEAR(hundredths, std::round(hundredths), 0.05f);
            }
        }
        EXPECT_TRUE(sawDifferentPoints);
    }
    EXPECT_TRUE(general->randomSeeded);
}

TEST_F(GeneralTest, RandomPointWithASeedIsReproducible) {
    const Vector3 centre(10, 20, 30);
    const Vector3 extent(4, 6, 8);
    // The same explicit seed must give the same point even after rand() has been called in
    // between. The point stays within centre ± extent/2, so x lies in (8, 12].
    Vector3 first = general->getStartingPointWithin(centre, extent, true, 42);
    rand();
    rand();
    Vector3 second = general->getStartingPointWithin(centre, extent, true, 42);
    expectVector(second, first);
    EXPECT_GT(first.x, 8.0f);
    EXPECT_LE(first.x, 12.0f);
    EXPECT_GT(first.y, 17.0f);
    EXPECT_LE(first.y, 23.0f);
    EXPECT_GT(first.z, 26.0f);
    EXPECT_LE(first.z, 34.0f);
}

TEST_F(GeneralTest, EvenSpawnWithoutPlayersUsesTheMinimumCorner) {
    general->spawnType = 1;
    for (int i = 0; i < 4; ++i) {
        // With no players the grid has one cell, so every index maps to the minimum corner. Four
        // calls advance each index by 2, giving 8 and 9.
        expectVector(general->blueStart(), Vector3(-250, -100, -100));
        expectVector(general->redStart(), Vector3(-250, -100, -100));
    }
    EXPECT_EQ(general->blueSpawnIndex, 8);
    EXPECT_EQ(general->redSpawnIndex, 9);
}

TEST_F(GeneralTest, EvenSpawnWithThreePlayersUsesAThreeCellRow) {
    attachPlayers(3);
    general->spawnType = 1;
    general->redSpawnIndex = 5;
    // Three players give a 3 x 1 x 1 grid. Red index 5 advances to 7, and 7 % 3 = 1 selects the
    // second cell. Blue 2 steps through 4, 6 and 8, which select cells 1, 0 and 2.
    expectVector(general->redStart(), Vector3(-250 + 500.0f / 3, -100, -100)); // index 7
    general->blueSpawnIndex = 2;
    expectVector(general->blueStart(), Vector3(-250 + 500.0f / 3, -100, -100));     // index 4
    expectVector(general->blueStart(), Vector3(-250, -100, -100));                  // index 6
    expectVector(general->blueStart(), Vector3(-250 + 2 * 500.0f / 3, -100, -100)); // index 8
}

// The grid is sized by the number of attached players.
TEST_F(GeneralTest, GridDimensionsFollowThePlayerCount) {
    struct Case {
        int players;
        int nx, ny, nz;
    } cases[] = {
        {0, 1, 1, 1},  {1, 1, 1, 1},  {2, 3, 1, 1},  {10, 3, 1, 1}, {11, 5, 1, 1},
        {19, 5, 1, 1}, {20, 5, 3, 2}, {34, 5, 3, 2}, {35, 7, 3, 2},
    };
    // Players are only ever added, so each case attaches just the difference from the previous
    // case.
    int attached = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players");
        attachPlayers(c.players - attached);
        attached = c.players;
        int cells = c.nx * c.ny * c.nz;
        // One full pass over the grid and the first cell of the next.
        for (int n = 0; n <= cells; ++n) {
            // Index n selects cell k = n mod cells; i runs along x first, then j along y, then q
            // along z. For example, with 5 x 3 x 2 and n = 7, i = 2 and j = 1, giving (-50, -100 +
            // 200/3, -100). n = cells wraps back to cell 0.
            int k = n % cells;
            int i = k % (c.nx * c.ny) % c.nx;
            int j = k % (c.nx * c.ny) / c.nx;
            int q = k / (c.nx * c.ny);
            Vector3 expected(-250 + i * (500.0f / c.nx), -100 + j * (200.0f / c.ny),
                             -100 + q * (200.0f / c.nz));
            SCOPED_TRACE(n);
            expectVector(general->getStartingPointWithin(kGridCentre, kGridExtent, false, n),
                         expected);
        }
    }
}

TEST_F(GeneralTest, RespawningPlayerCountsItselfInTheGrid) {
    attachPlayers(1);
    general->spawnType = 1;
    // One attached player: a single cell, whatever the index.
    expectVector(general->redStart(), Vector3(-250, -100, -100));
    // A second, not yet attached player is not counted.
    Player newcomer(1u, 999u, false, 100);
    // Constructing the red newcomer advances red to 5 under even spawn. It is not attached, so the
    // grid still has one cell.
    expectVector(newcomer.position, Vector3(-250, -100, -100));
    attachPlayers(1);
    // Two attached: three cells along x; red index 7 is cell 1.
    EXPECT_EQ(general->redSpawnIndex, 5);
    // With two attached players the grid is 3 x 1 x 1. Red index 7 gives 7 % 3 = 1, the second
    // cell.
    expectVector(general->redStart(), Vector3(-250 + 500.0f / 3, -100, -100));
}

} // namespace
