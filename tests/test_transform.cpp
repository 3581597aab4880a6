/*
 * Checks Transform's network replication, its dead-reckoning model, scene-graph traversal and its
 * basic pose operations. The replication tests drive a node through update(dt). They then count
 * the ObjectUpdate frames decoded from PacketSender's pending UDP broadcasts, so each test clears
 * that shared queue before and after it runs. The model tests call updateLast(time, position,
 * orientation, first) directly and inspect the node's public velocity, correction and history
 * fields. The tree tests attach Recorder nodes to the SceneGraph instance and read back the order
 * in which realUpdate ran.
 */
#include "Transform.h"

#include "PacketSender.h"
#include "SceneGraph.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A composite id with 1 in the high 32 bits and 7 in the low 32 bits, the same layout the
// two-halves constructor test at the end of this file checks. It is non-zero, unlike the root node
// used below.
constexpr unsigned long long nodeId = (1ULL << 32) | 7;

// Every ObjectUpdate frame waiting in the sender's UDP broadcast buffers, in queue order.
std::vector<Ombrix::ObjectUpdate> pendingUpdates() {
    std::vector<Ombrix::ObjectUpdate> updates;
    for (const NetworkEventPtr& frame :
         worldtest::decodeFrames(PacketSender::getInstance()->pendingUdpBroadcasts())) {
        if (frame->messageType == MessageTypes::OBJECT_UPDATE) {
            // Copies each message out of its frame, so the returned vector holds values and does
            // not depend on the decoded events.
            updates.push_back(*static_cast<Ombrix::ObjectUpdate*>(frame->message));
        }
    }
    return updates;
}

// Drops everything earlier tests queued (no players exist, so nothing is sent).
void flushSender() {
    PacketSender::getInstance()->sendQueuedMessages();
}

// Uses an absolute tolerance of 1e-4 per component. The label names the field or case that failed.
void expectVector(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Clears the sender queue on entry and exit, so frames from another test can neither add to nor go
// missing from the counts here.
class TransformReplication : public ::testing::Test {
protected:
    void SetUp() override { flushSender(); }
    void TearDown() override { flushSender(); }
};

// One tick of a scenario. The position is assigned before update(dt), so the send rule sees the
// new value in that same tick.
struct Step {
    float dt;         // seconds
    Vector3 position; // set before the tick
};

struct SendRuleCase {
    const char* name;
    std::vector<Step> steps;
    // The number of ObjectUpdate frames expected in the queue after all steps have run.
    std::size_t broadcasts;
};

// The cases pin both thresholds as strict: exactly 1.0 s of silence or exactly 1.0 unit of drift
// queues nothing, and only going past either one sends. With six 0.5 s ticks, a send happens at
// 1.5 s and resets the timer. The sixth tick brings the timer back to 1.5 s and sends again,
// giving 2.
TEST_F(TransformReplication, SendRuleUsesStrictDistanceAndTimeThresholds) {
    const Vector3 origin;
    const std::vector<SendRuleCase> cases = {
        {"at origin, exactly 1.0 s",
         {{0.25f, origin}, {0.25f, origin}, {0.25f, origin}, {0.25f, origin}},
         0},
        {"at origin, past 1.0 s",
         {{0.25f, origin}, {0.25f, origin}, {0.25f, origin}, {0.25f, origin}, {0.01f, origin}},
         1},
        {"5 from origin, first tick", {{0.01f, Vector3(5, 0, 0)}}, 1},
        {"exactly 1.0 from origin", {{0.01f, Vector3(1, 0, 0)}}, 0},
        {"drift of exactly 1.0 after a broadcast",
         {{0.01f, Vector3(5, 0, 0)}, {0.01f, Vector3(6, 0, 0)}},
         1},
        {"drift past 1.0 after a broadcast",
         {{0.01f, Vector3(5, 0, 0)}, {0.01f, Vector3(6.5f, 0, 0)}},
         2},
        {"silence restarts after each broadcast",
         {{0.5f, origin},
          {0.5f, origin},
          {0.5f, origin},
          {0.5f, origin},
          {0.5f, origin},
          {0.5f, origin}},
         2},
    };
    for (const auto& c : cases) {
        // Flushed for each case as well as by the fixture, because all the cases share one test
        // body and one sender queue.
        flushSender();
        // A fresh node for each case, so firstBroadcast, the silence timer and the model start
        // from their initial values every time.
        Transform node(nodeId);
        for (const Step& step : c.steps) {
            node.position = step.position;
            node.update(step.dt);
        }
        EXPECT_EQ(pendingUpdates().size(), c.broadcasts) << c.name;
    }
}

TEST_F(TransformReplication, NodesThatDoNotReplicateNeverBroadcast) {
    // The expectation shows that a node with id 0 stays silent even with replicate left at its
    // default, which is true.
    Transform root(0ULL);
    Transform silent(nodeId);
    silent.replicate = false;
    for (Transform* node : {&root, &silent}) {
        node->position = Vector3(5, 0, 0);
        // 100 ticks of 0.1 s is 10 s, well past the 1 s silence limit. The position is also 5 from
        // the origin, so either send condition would fire for a replicating node.
        for (int i = 0; i < 100; ++i) {
            node->update(0.1f);
        }
    }
    EXPECT_TRUE(pendingUpdates().empty());
}

TEST_F(TransformReplication, BroadcastCarriesIdPoseAndStartsTheModel) {
    Transform node(nodeId);
    node.position = Vector3(5, -2, 3);
    node.orientation = Quaternion(0.5f, 0.5f, -0.5f, 0.5f);
    node.update(0.01f);

    auto updates = pendingUpdates();
    ASSERT_EQ(updates.size(), 1u);
    const Ombrix::ObjectUpdate& u = updates[0];
    EXPECT_EQ(u.id(), nodeId);
    EXPECT_EQ(u.position().x(), 5.0f);
    EXPECT_EQ(u.position().y(), -2.0f);
    EXPECT_EQ(u.position().z(), 3.0f);
    EXPECT_EQ(u.orientation().w(), 0.5f);
    EXPECT_EQ(u.orientation().x(), 0.5f);
    EXPECT_EQ(u.orientation().y(), -0.5f);
    EXPECT_EQ(u.orientation().z(), 0.5f);

    // After a broadcast the test expects firstBroadcast to be cleared, the silence timer to be at
    // zero and every slot of the sent history to hold the broadcast position.
    EXPECT_FALSE(node.firstBroadcast);
    EXPECT_EQ(node.timeSinceBroadcast, 0.0f);
    for (const Vector3& sent : node.sentPositions) {
        EXPECT_EQ(sent, node.position);
    }
    // The model starts on the broadcast state, so standing still sends nothing more.
    EXPECT_EQ(node.predictedPosition, node.position);
    // Half a second of standing still is under the 1 s limit, and the prediction equals the
    // position, so the count stays at 1.
    node.update(0.5f);
    EXPECT_EQ(pendingUpdates().size(), 1u);
}

struct VelocityCase {
    const char* name;
    uint32_t firstTime;  // ms
    uint32_t secondTime; // ms
    Vector3 expected;    // units per second, after moving from the origin to (2, 0, 0)
};

// Velocity is the position change divided by the elapsed time, which is taken as an unsigned
// 32-bit difference. In the wrap case, first = 2^32 − 250, so 250 − first wraps to 500 ms, and 2
// units / 0.5 s = 4. The same millisecond yields zero. The previous estimate is zero, so
// velocityChange equals the new estimate, and the correction is the full gap from the origin
// prediction to (2, 0, 0).
TEST(TransformModel, EstimatedVelocityFromTheLastTwoBroadcasts) {
    const VelocityCase cases[] = {
        {"half a second apart", 1000, 1500, Vector3(4, 0, 0)},
        {"same millisecond", 1000, 1000, Vector3(0, 0, 0)},
        {"across the 32-bit clock wrap", 0xFFFFFFFFu - 249, 250, Vector3(4, 0, 0)},
    };
    for (const auto& c : cases) {
        Transform node(nodeId);
        node.updateLast(c.firstTime, Vector3(), Quaternion(), true);
        node.updateLast(c.secondTime, Vector3(2, 0, 0), Quaternion(), false);

        expectVector(node.estimatedVelocity, c.expected, c.name);
        expectVector(node.predictedVelocity, c.expected, c.name);
        expectVector(node.velocityChange, c.expected, c.name);
        expectVector(node.correction, Vector3(2, 0, 0), c.name);
        expectVector(node.blendStart, Vector3(), c.name);
        EXPECT_EQ(node.blendTime, 0.0f) << c.name;
        // History is stored newest first: slot 0 holds the latest broadcast and slot 1 the one
        // before.
        EXPECT_EQ(node.sentTimes[0], c.secondTime) << c.name;
        EXPECT_EQ(node.sentTimes[1], c.firstTime) << c.name;
        EXPECT_EQ(node.sentPositions[0], Vector3(2, 0, 0)) << c.name;
        EXPECT_EQ(node.sentPositions[1], Vector3()) << c.name;
    }
}

struct SnapCase {
    float jump; // along x, one second after the first broadcast at the origin
    bool snaps;
};

// A jump longer than 10 snaps the model. Exactly 10 does not, while 10.5 does, and so does −30, so
// the rule uses the distance rather than the signed x value.
TEST(TransformModel, JumpOfMoreThanTenRestartsTheModel) {
    const SnapCase cases[] = {{10.0f, false}, {10.5f, true}, {-30.0f, true}, {3.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jump);
        Transform node(nodeId);
        node.updateLast(1000, Vector3(), Quaternion(), true);
        const Vector3 target(c.jump, 0, 0);
        node.updateLast(2000, target, Quaternion(), false);

        // The change of estimate is kept either way.
        expectVector(node.velocityChange, Vector3(c.jump, 0, 0), "velocityChange");
        // On a snap the model is re-seeded at the target: every history slot takes that position
        // and the time 2000, and the velocities and correction are all zero.
        if (c.snaps) {
            EXPECT_EQ(node.predictedPosition, target);
            EXPECT_EQ(node.blendStart, target);
            EXPECT_EQ(node.estimatedVelocity, Vector3());
            EXPECT_EQ(node.predictedVelocity, Vector3());
            EXPECT_EQ(node.previousEstimatedVelocity, Vector3());
            EXPECT_EQ(node.correction, Vector3());
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(node.sentPositions[i], target);
                EXPECT_EQ(node.sentTimes[i], 2000u);
            }
        } else {
            EXPECT_EQ(node.predictedPosition, Vector3());
            EXPECT_EQ(node.correction, target);
            expectVector(node.estimatedVelocity, Vector3(c.jump, 0, 0), "estimatedVelocity");
            EXPECT_EQ(node.sentPositions[1], Vector3());
        }
    }
}

// Traced from the expected values: the blend covers the first 0.5 s after the broadcast and ends
// on the broadcast track. After that the prediction moves at predictedVelocity, which the final
// check expects to be 4, so 3.5 + 4 · 0.5 = 5.5.
TEST(TransformModel, BlendsOntoTheBroadcastTrackThenExtrapolates) {
    Transform node(nodeId);
    // With replicate off, update() only advances the model and queues nothing.
    node.replicate = false;
    node.updateLast(0, Vector3(), Quaternion(), true);
    node.updateLast(1000, Vector3(2, 0, 0), Quaternion(), false);
    // velocity (2,0,0), change (2,0,0) per second, correction (2,0,0), blend from the origin.

    const struct {
        float dt;
        Vector3 predicted;
    } ticks[] = {
        {0.25f, Vector3(1.625f, 0, 0)}, // halfway to 2 + 2.5 * 0.5
        {0.25f, Vector3(3.5f, 0, 0)},   // blend ends at 2 + 3 * 0.5
        {0.5f, Vector3(5.5f, 0, 0)},    // then 4 units/s for half a second
    };
    for (const auto& tick : ticks) {
        node.update(tick.dt);
        expectVector(node.predictedPosition, tick.predicted, "predictedPosition");
    }
    expectVector(node.predictedVelocity, Vector3(4, 0, 0), "predictedVelocity");
}

// A first broadcast seeds all three history slots with its time and position and places the
// prediction there. It keeps whatever velocity estimate the node already had and copies it into
// predictedVelocity, with no change and no correction.
TEST(TransformModel, FirstBroadcastKeepsTheVelocityEstimate) {
    Transform node(nodeId);
    node.estimatedVelocity = Vector3(3, 0, 0);
    node.updateLast(500, Vector3(1, 2, 3), Quaternion(), true);
    EXPECT_EQ(node.predictedPosition, Vector3(1, 2, 3));
    EXPECT_EQ(node.estimatedVelocity, Vector3(3, 0, 0));
    EXPECT_EQ(node.predictedVelocity, Vector3(3, 0, 0));
    EXPECT_EQ(node.velocityChange, Vector3());
    EXPECT_EQ(node.correction, Vector3());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(node.sentTimes[i], 500u);
        EXPECT_EQ(node.sentPositions[i], Vector3(1, 2, 3));
    }
}

// Records the order in which nodes are updated; may fire a new node onto the root.
class Recorder : public Transform {
public:
    // Replication is turned off, so updating these nodes never queues anything on the packet
    // sender.
    Recorder(unsigned long long id, std::vector<unsigned long long>* log, bool spawns = false)
        : Transform(id), log(log), spawns(spawns) {
        replicate = false;
    }
    // Logs before calling the base class, so the log records the order of visits. spawns is
    // cleared before attaching, so the new node (id × 10) does not spawn again when it is itself
    // updated.
    void realUpdate(float dt) override {
        log->push_back(id);
        if (spawns) {
            spawns = false;
            // The new node is attached to the root, not to this node.
            SceneGraph::getInstance()->attach(new Recorder(id * 10, log));
        }
        Transform::realUpdate(dt);
    }

private:
    // Not owned here. The vector must still exist whenever the node is updated.
    std::vector<unsigned long long>* log;
    bool spawns;
};

class TransformTree : public ::testing::Test {
protected:
    // Runs before and after each test, because SceneGraph::getInstance returns the same root to
    // every test.
    void SetUp() override { worldtest::removeAllObjects(); }
    void TearDown() override { worldtest::removeAllObjects(); }
};

// Expects a depth-first pre-order walk, where each node logs before its children and children run
// in attach order: 1, 11, 12, then 2, 21. attach also sets the parent pointer.
TEST_F(TransformTree, UpdateWalksPreOrderInAttachOrder) {
    std::vector<unsigned long long> log;
    SceneGraph* root = SceneGraph::getInstance();
    auto* a = new Recorder(1, &log);
    auto* b = new Recorder(2, &log);
    root->attach(a);
    root->attach(b);
    a->attach(new Recorder(11, &log));
    a->attach(new Recorder(12, &log));
    b->attach(new Recorder(21, &log));

    root->update(0.03f);
    EXPECT_EQ(log, (std::vector<unsigned long long>{1, 11, 12, 2, 21}));
    EXPECT_EQ(a->parent, root);
    EXPECT_EQ(a->children[0]->parent, a);
}

// Node 1 attaches node 10 to the root during the walk. Node 10 is logged after 2, so the walk
// reaches children appended to the root during the same pass, at the end of the list.
TEST_F(TransformTree, NodeAttachedDuringTheWalkIsUpdatedInTheSamePass) {
    std::vector<unsigned long long> log;
    SceneGraph* root = SceneGraph::getInstance();
    root->attach(new Recorder(1, &log, true));
    root->attach(new Recorder(2, &log));

    root->update(0.03f);
    EXPECT_EQ(log, (std::vector<unsigned long long>{1, 2, 10}));
    EXPECT_NE(SceneGraph::getInstance()->getOBjectById(10), nullptr);
}

// translate adds offsets, and scale multiplies component by component: (2,3,4) after the first
// call, then (2·0.5, 3·1, 4·2) = (1,3,8). The angle overload and the quaternion overload of rotate
// compose onto the same orientation.
TEST(TransformPose, TranslateRotateScale) {
    Transform node(nodeId);
    node.translate(1, 2, 3);
    node.translate(Vector3(1, 1, 1));
    EXPECT_EQ(node.position, Vector3(2, 3, 4));

    node.scale(2, 3, 4);
    node.scale(Vector3(0.5f, 1, 2));
    EXPECT_EQ(node.scaleFactors, Vector3(1, 3, 8));

    const float quarterTurn = 1.5707963f;
    node.rotate(quarterTurn, Vector3(0, 0, 1));
    node.rotate(Quaternion::FromAxisAngle(quarterTurn, Vector3(0, 0, 1)));
    // Two quarter turns about z: x maps to -x.
    expectVector(node.orientation.rotate(Vector3(1, 0, 0)), Vector3(-1, 0, 0), "rotate");
    expectVector(node.getRotationMatrix() * Vector3(1, 0, 0), Vector3(-1, 0, 0), "matrix");
}

// The first argument is the high half, so (3, 5) gives (3 << 32) + 5. The test also checks the
// defaults: type −1, no parent, replication on and the first broadcast still pending.
TEST(TransformPose, IdFromTwoHalvesFirstHigh) {
    Transform node(3u, 5u);
    EXPECT_EQ(node.id, (3ULL << 32) + 5);
    EXPECT_EQ(node.type, -1);
    EXPECT_EQ(node.parent, nullptr);
    EXPECT_TRUE(node.replicate);
    EXPECT_TRUE(node.firstBroadcast);
}

} // namespace
