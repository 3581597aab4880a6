/*
 * Checks the process-wide SceneGraph by attaching objects and asserting how it indexes them: by
 * id, by type list in attach order, and, for players only, by TCP and UDP key. Removal is
 * two-step: addToRemoveList only schedules, and applyRemoveList deletes and unregisters, so an
 * object stays usable through the rest of the tick. Counted records each destruction in the shared
 * deletions map, which is how tests prove an object was deleted exactly once. Each test starts and
 * ends with an emptied world, but type lists outlive their objects, so list state still carries
 * from test to test.
 */
#include "SceneGraph.h"

#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Object ids deleted so far, with how often each was deleted.
std::map<unsigned long long, int> deletions;

// A world object that counts its deletions and updates and never broadcasts.
class Counted : public Transform {
public:
    // The type chosen here decides which type list attach files the object under.
    Counted(unsigned long long id, int listType) : Transform(id) {
        type = listType;
        replicate = false;
    }
    // Counting by id instead of setting a flag lets a double delete show up as 2, and an object
    // never deleted has no entry at all.
    ~Counted() override { ++deletions[id]; }
    // Forwarding to Transform keeps the base update running, so the count only adds an observation
    // on top of normal behaviour.
    void realUpdate(float dt) override {
        ++updates;
        Transform::realUpdate(dt);
    }
    int updates = 0;
};

// Stands in for a player: indexed by its connection keys.
class FakePlayer : public Counted {
public:
    // socket and udpKey are public fields so a test can change what the getters return after
    // attach, as a leaving client does.
    FakePlayer(unsigned long long id, void* socket, long long udpKey)
        : Counted(id, SceneGraphType::PLAYER), socket(socket), udpKey(udpKey) {}
    void* getTCPid() override { return socket; }
    long long getUDPid() override { return udpKey; }
    void* socket;
    long long udpKey;
};

// A null list counts as not containing the object, so a type list that was never created can be
// queried without a separate check.
bool contains(const TransformList* list, const Transform* t) {
    return list != nullptr && std::find(list->begin(), list->end(), t) != list->end();
}

class SceneGraphTest : public ::testing::Test {
protected:
    // Emptying on both sides matters because graph is a singleton and deletions is global:
    // leftovers from one test would otherwise show in the next.
    void SetUp() override { emptyWorld(); }
    void TearDown() override { emptyWorld(); }

    // Deletes every world object through the real removal step.
    static void emptyWorld() {
        // Removal runs first because it destroys objects and so bumps deletions; clearing the map
        // afterwards leaves every test starting from zero counts.
        worldtest::removeAllObjects();
        deletions.clear();
    }

    static Counted* attachNew(unsigned long long id, int listType) {
        auto* t = new Counted(id, listType);
        graph->attach(t);
        return t;
    }

    static SceneGraph* graph;
};

// Every test in this file works on this one instance.
SceneGraph* SceneGraphTest::graph = SceneGraph::getInstance();

// Must stay the first test of this file: type lists are never deleted, so only a fresh
// process has no projectile list yet.
TEST_F(SceneGraphTest, TypeListIsNullUntilFirstAttachAndEmptyAfterLastRemoval) {
    if (graph->getListOfType(SceneGraphType::PROJECTILE) != nullptr) {
        GTEST_SKIP() << "an earlier test in this process attached a projectile";
    }
    Counted* shot = attachNew(100, SceneGraphType::PROJECTILE);
    TransformList* shots = graph->getListOfType(SceneGraphType::PROJECTILE);
    ASSERT_NE(shots, nullptr);
    EXPECT_EQ(*shots, TransformList{shot});
    EXPECT_EQ(graph->getListOfType(2), nullptr); // no object uses type 2

    graph->addToRemoveList(shot);
    graph->applyRemoveList();
    // The same pointer comes back after the last removal: the list is emptied, not freed.
    EXPECT_EQ(graph->getListOfType(SceneGraphType::PROJECTILE), shots);
    EXPECT_TRUE(shots->empty());
}

TEST_F(SceneGraphTest, ObjectsAreListedByTypeInAttachOrder) {
    Counted* cube = attachNew(1, SceneGraphType::TESTCUBE);
    Counted* first = attachNew(2, SceneGraphType::PROJECTILE);
    Counted* second = attachNew(3, SceneGraphType::PROJECTILE);

    EXPECT_EQ(*graph->getListOfType(SceneGraphType::PROJECTILE), (TransformList{first, second}));
    EXPECT_EQ(*graph->getListOfType(SceneGraphType::TESTCUBE), TransformList{cube});
    EXPECT_EQ(graph->children, (TransformList{cube, first, second}));
    EXPECT_EQ(graph->getOBjectById(2), first);
    EXPECT_EQ(graph->getOBjectById(4), nullptr);
}

TEST_F(SceneGraphTest, RemovingTwiceInOneTickDeletesOnce) {
    Counted* shot = attachNew(7, SceneGraphType::PROJECTILE);
    Counted* other = attachNew(8, SceneGraphType::PROJECTILE);
    // The object is scheduled three times, once through the explicit children list, yet one apply
    // must delete it once and unlink it from both the children and its type list.
    graph->addToRemoveList(shot);
    graph->addToRemoveList(&graph->children, shot);
    graph->addToRemoveList(shot);
    graph->applyRemoveList();

    EXPECT_EQ(deletions[7], 1);
    EXPECT_EQ(graph->children, TransformList{other});
    EXPECT_EQ(*graph->getListOfType(SceneGraphType::PROJECTILE), TransformList{other});

    graph->applyRemoveList(); // nothing left scheduled
    EXPECT_EQ(deletions[7], 1);
    // The unscheduled neighbour must survive both applies.
    EXPECT_EQ(deletions.count(8), 0u);
}

TEST_F(SceneGraphTest, ScheduledObjectLivesUntilTheEndOfTheTick) {
    Counted* shot = attachNew(9, SceneGraphType::PROJECTILE);
    graph->addToRemoveList(shot);

    // update runs while the object is scheduled; the test expects it to be updated once and to
    // stay findable by id and type until applyRemoveList.
    graph->update(0.03f);
    EXPECT_EQ(shot->updates, 1);
    EXPECT_EQ(graph->getOBjectById(9), shot);
    EXPECT_TRUE(contains(graph->getListOfType(SceneGraphType::PROJECTILE), shot));
    EXPECT_EQ(deletions.count(9), 0u);

    graph->applyRemoveList();
    EXPECT_EQ(deletions[9], 1);
    EXPECT_EQ(graph->getOBjectById(9), nullptr);
}

TEST_F(SceneGraphTest, PlayerIsIndexedByConnectionUntilRemoved) {
    int socketStandIn = 0;
    // The TCP key is the address of a local int, so it is unique and comparable, and the UDP key
    // is a fixed value.
    auto* player = new FakePlayer(42, &socketStandIn, 0x01140002);
    graph->attach(player);
    EXPECT_EQ(graph->getObjectByTCPid(&socketStandIn), player);
    EXPECT_EQ(graph->getObjectByUDPid(0x01140002), player);
    EXPECT_EQ(graph->getOBjectById(42), player);
    EXPECT_EQ(*graph->getListOfType(SceneGraphType::PLAYER), TransformList{player});

    // A leaving client's socket is cleared before the removal is applied; the entries made
    // at attach time must still go, or they would point at a deleted player.
    player->socket = nullptr;
    player->udpKey = 0;
    graph->addToRemoveList(player);
    graph->applyRemoveList();

    // Lookups by the keys given at attach must fail even though the getters now return other
    // values, so unregistering cannot rely on asking the player for its keys again.
    EXPECT_EQ(graph->getObjectByTCPid(&socketStandIn), nullptr);
    EXPECT_EQ(graph->getObjectByUDPid(0x01140002), nullptr);
    EXPECT_EQ(graph->getOBjectById(42), nullptr);
    // The cleared values were never indexed, so they must not find the player either.
    EXPECT_EQ(graph->getObjectByTCPid(nullptr), nullptr);
    EXPECT_EQ(graph->getObjectByUDPid(0), nullptr);
    EXPECT_TRUE(graph->getListOfType(SceneGraphType::PLAYER)->empty());
}

TEST_F(SceneGraphTest, OnlyPlayersEnterTheConnectionIndexes) {
    Counted* cube = attachNew(5, SceneGraphType::TESTCUBE);
    // Whatever a plain Transform returns from these getters, a non-player must not be found
    // through them.
    EXPECT_EQ(graph->getObjectByTCPid(cube->getTCPid()), nullptr);
    EXPECT_EQ(graph->getObjectByUDPid(cube->getUDPid()), nullptr);
}

TEST_F(SceneGraphTest, RemovingTheOlderPlayerKeepsANewerOneUnderTheSameKey) {
    int oldSocket = 0;
    int newSocket = 0;
    // Both players share UDP key 77; the later attach takes the index entry.
    auto* older = new FakePlayer(1, &oldSocket, 77);
    auto* newer = new FakePlayer(2, &newSocket, 77);
    graph->attach(older);
    graph->attach(newer);
    EXPECT_EQ(graph->getObjectByUDPid(77), newer);

    graph->addToRemoveList(older);
    graph->applyRemoveList();
    // Removing the older player must not erase the entry that now belongs to the newer one, while
    // the older player's own socket entry goes.
    EXPECT_EQ(graph->getObjectByUDPid(77), newer);
    EXPECT_EQ(graph->getObjectByTCPid(&newSocket), newer);
    EXPECT_EQ(graph->getObjectByTCPid(&oldSocket), nullptr);
}

TEST_F(SceneGraphTest, DuplicateIdIndexesTheNewerAndRemovingEitherClearsIt) {
    // Both removal orders run in one test; emptyWorld at the end of each pass clears the survivor
    // before the next pass reuses id 0.
    for (bool removeNewer : {false, true}) {
        SCOPED_TRACE(removeNewer ? "remove newer" : "remove older");
        Counted* older = attachNew(0, SceneGraphType::TESTCUBE);
        Counted* newer = attachNew(0, SceneGraphType::TESTCUBE);
        EXPECT_EQ(graph->getOBjectById(0), newer);

        Counted* gone = removeNewer ? newer : older;
        Counted* kept = removeNewer ? older : newer;
        graph->addToRemoveList(gone);
        graph->applyRemoveList();
        // Whichever of the two is removed, id 0 is no longer found, even though the other object
        // is still listed under its type.
        EXPECT_EQ(graph->getOBjectById(0), nullptr);
        EXPECT_EQ(*graph->getListOfType(SceneGraphType::TESTCUBE), TransformList{kept});
        emptyWorld();
    }
}

TEST_F(SceneGraphTest, RemovingAParentDeletesAndUnregistersItsSubtree) {
    Counted* parent = attachNew(60, SceneGraphType::TESTCUBE);
    auto* child = new Counted(61, SceneGraphType::PROJECTILE);
    // The child hangs off parent rather than the graph, yet it and the grandchild are still
    // indexed by id, so removing parent must also unregister and delete them.
    parent->attach(child);
    auto* grandchild = new Counted(62, SceneGraphType::PROJECTILE);
    child->attach(grandchild);
    EXPECT_EQ(graph->getOBjectById(62), grandchild);

    graph->addToRemoveList(parent);
    graph->applyRemoveList();
    EXPECT_EQ(deletions[60], 1);
    EXPECT_EQ(deletions[61], 1);
    EXPECT_EQ(deletions[62], 1);
    EXPECT_EQ(graph->getOBjectById(61), nullptr);
    EXPECT_EQ(graph->getOBjectById(62), nullptr);
    EXPECT_TRUE(graph->getListOfType(SceneGraphType::PROJECTILE)->empty());
}

TEST_F(SceneGraphTest, RemovalFromAnExplicitListOnlyUnlinksFromThatList) {
    Counted* keeper = attachNew(70, SceneGraphType::TESTCUBE);
    auto* child = new Counted(71, SceneGraphType::PROJECTILE);
    keeper->attach(child);

    // Scheduling against keeper's children list deletes child and unlinks it from that list while
    // keeper stays attached and indexed.
    graph->addToRemoveList(&keeper->children, child);
    graph->applyRemoveList();
    EXPECT_TRUE(keeper->children.empty());
    EXPECT_EQ(deletions[71], 1);
    EXPECT_EQ(deletions.count(70), 0u);
    EXPECT_EQ(graph->getOBjectById(70), keeper);
}

} // namespace
