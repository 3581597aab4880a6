// A match through the real server: joining, steering, firing, leaving.
#include "test_e2e_fixture.h"

#include <algorithm>
#include <optional>

namespace e2e {
namespace {

struct Expected {
    uint64_t id;
    int red; // team totals every ObjectInfo carries
    int blue;
};

// Every ObjectInfo about a player carries a full player description.
void expectPlayerInfo(const Received& m, const Expected& expected) {
    ASSERT_EQ(m.type, MessageTypes::OBJECT_INFO);
    const auto& info = m.as<Ombrix::ObjectInfo>();
    EXPECT_EQ(info.id(), expected.id);
    EXPECT_EQ(info.objecttype(), 0u);
    ASSERT_TRUE(info.has_playerdata());
    EXPECT_EQ(info.playerdata().name(), "Player");
    EXPECT_TRUE(info.playerdata().has_score());
    EXPECT_EQ(info.playerdata().redteamscore(), expected.red);
    EXPECT_EQ(info.playerdata().blueteamscore(), expected.blue);
}

TEST_F(E2eTest, TwoClientsAreWelcomedShownTheWorldAndAnnounced) {
    startServer({"--server-id", "7"});
    HeadlessClient& a = join();
    ASSERT_EQ(a.waitForCount(isTcp, 3, 3s), 3u);
    HeadlessClient& b = join();
    ASSERT_EQ(b.waitForCount(isTcp, 4, 3s), 4u);
    ASSERT_EQ(a.waitForCount(isTcp, 4, 3s), 4u);
    std::this_thread::sleep_for(200ms);

    const uint64_t idA = (7ull << 32) + 2;
    const uint64_t idB = (7ull << 32) + 3;
    struct Case {
        const HeadlessClient* client;
        uint64_t id;
        unsigned qport;
        bool blue;
        std::vector<uint64_t> infos; // ObjectInfo ids after the Welcome, in order
    } cases[] = {
        {&a, idA, 2, false, {idA, idA, idB}}, // snapshot, own announcement, then b's
        {&b, idB, 3, true, {idA, idB, idB}},  // snapshot of both, then own announcement
    };
    for (const Case& c : cases) {
        std::vector<Received> stream = tcpMessages(*c.client);
        ASSERT_EQ(stream.size(), 1 + c.infos.size());
        ASSERT_EQ(stream[0].type, MessageTypes::WELCOME);
        const auto& welcome = stream[0].as<Ombrix::Welcome>();
        EXPECT_EQ(welcome.id(), c.id);
        EXPECT_EQ(welcome.qport(), c.qport);
        EXPECT_EQ(welcome.playerdata().health(), 100.0f);
        EXPECT_EQ(welcome.playerdata().blueteam(), c.blue);
        EXPECT_EQ(welcome.playerdata().name(), "Player");
        for (std::size_t i = 0; i < c.infos.size(); ++i) {
            SCOPED_TRACE(i);
            expectPlayerInfo(stream[1 + i], {c.infos[i], 0, 0});
        }
    }
    std::string out = server.output();
    std::size_t first = out.find("New TCP connection from: 127.0.0.1\n");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("New TCP connection from: 127.0.0.1\n", first + 1), std::string::npos);
}

TEST_F(E2eTest, ThrustMovesTheShipAndUpdatesFollowTheClientsSourcePort) {
    startServer();
    HeadlessClient& a = join();
    const uint64_t id = idOf(a);
    auto spawn = a.waitFor([&](const Received& m) { return isPlayerInfo(m, id); }, 2s);
    ASSERT_TRUE(spawn);
    const float startZ = spawn->as<Ombrix::ObjectInfo>().position().z();

    steer(a, HeadlessClient::makeClientUpdate(1, 0, 0, 0, thrustForward), 700ms);
    auto moved = a.waitFor(
        [&](const Received& m) {
            return isUdp(m) && isUpdateOf(m, id) &&
                   m.as<Ombrix::ObjectUpdate>().position().z() > startZ + 1;
        },
        2s);
    ASSERT_TRUE(moved) << "no ObjectUpdate with the ship moved along +z reached the client";

    // A new source port takes the ship's UDP traffic with it.
    a.reopenUdp();
    a.clearMessages();
    steer(a, still(), 300ms);
    EXPECT_TRUE(a.waitFor([&](const Received& m) { return isUdp(m) && isUpdateOf(m, id); }, 3s));
}

// Updates that must not reach the ship: the wrong qport from the client's own
// address, and the right qport from other addresses, one of which shares the
// last two octets and so the lookup key.
TEST_F(E2eTest, UpdatesFromTheWrongQportOrAddressChangeNothing) {
    startServer();
    HeadlessClient& a = join();
    HeadlessClient& observer = join();
    const uint64_t id = idOf(a);
    const uint16_t qport = static_cast<uint16_t>(a.welcome()->qport());
    auto spawn = a.waitFor([&](const Received& m) { return isPlayerInfo(m, id); }, 2s);
    ASSERT_TRUE(spawn);
    const Ombrix::Position start = spawn->as<Ombrix::ObjectInfo>().position();
    steer(a, still(), 100ms);
    steer(observer, still(), 100ms);

    const Ombrix::ClientUpdate thrust = HeadlessClient::makeClientUpdate(1, 0, 0, 0, thrustForward);
    steer(a, thrust, 400ms, qport + 100);
    std::vector<HeadlessClient*> spoofers = {&datagramSender("127.0.0.2"),
                                             &datagramSender("127.1.0.1")};
    for (HeadlessClient* spoofer : spoofers) {
        steer(*spoofer, thrust, 400ms, qport);
    }

    // The ship stays put (a resting ship is still rebroadcast once a second)
    // and its updates still go to the real client only.
    a.clearMessages();
    observer.clearMessages();
    auto update =
        a.waitFor([&](const Received& m) { return isUdp(m) && isUpdateOf(m, id); }, 2500ms);
    ASSERT_TRUE(update);
    const auto& position = update->as<Ombrix::ObjectUpdate>().position();
    EXPECT_EQ(position.x(), start.x());
    EXPECT_EQ(position.y(), start.y());
    EXPECT_EQ(position.z(), start.z());
    for (HeadlessClient* spoofer : spoofers) {
        EXPECT_TRUE(spoofer->messages().empty());
    }

    // The same thrust with the right qport from the right address does move it.
    steer(a, thrust, 300ms);
    EXPECT_TRUE(observer.waitFor(
        [&](const Received& m) {
            return isUpdateOf(m, id) && m.as<Ombrix::ObjectUpdate>().position().z() != start.z();
        },
        3s));
}

// Both ships of a fresh "even" world start on the same grid point, so every
// shot hits at once: three hits kill, and the kill shows in every score.
TEST_F(E2eTest, ShotsHitKillAndTheScoresReachEveryNewClient) {
    startServer({"--spawnType", "1"});
    HeadlessClient& red = join();
    HeadlessClient& blue = join();
    const uint64_t redId = idOf(red);
    const uint64_t blueId = idOf(blue);
    steer(blue, still(), 100ms);

    auto scored = [&](const Received& m) {
        return isPlayerInfo(m, redId) && m.as<Ombrix::ObjectInfo>().playerdata().score() == 1;
    };
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!red.waitFor(scored, 0ms) && std::chrono::steady_clock::now() < end) {
        steer(red, HeadlessClient::makeClientUpdate(1, 0, 0, 0, fire), 90ms);
    }
    auto kill = red.waitFor(scored, 1s);
    ASSERT_TRUE(kill) << server.output();
    EXPECT_EQ(kill->as<Ombrix::ObjectInfo>().playerdata().redteamscore(), 1);

    // The victim saw the shots arrive (TCP) and vanish on impact (UDP), lost
    // health, and was respawned with full health.
    auto shot = blue.waitFor(
        [](const Received& m) {
            return m.type == MessageTypes::OBJECT_INFO &&
                   m.as<Ombrix::ObjectInfo>().objecttype() == 1;
        },
        1s);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(isTcp(*shot));
    const uint64_t shotId = shot->as<Ombrix::ObjectInfo>().id();
    auto impact = blue.waitFor([&](const Received& m) { return isDestroyOf(m, shotId); }, 1s);
    ASSERT_TRUE(impact);
    EXPECT_TRUE(isUdp(*impact));
    std::vector<float> health;
    for (const Received& m : blue.messages()) {
        if (isPlayerInfo(m, blueId) && isTcp(m)) {
            health.push_back(m.as<Ombrix::ObjectInfo>().playerdata().health());
        }
    }
    // Two hits leave 100 - 2 x 42.42; the third kills and respawns.
    auto hurt = std::find_if(health.begin(), health.end(), [](float h) { return h < 100.0f; });
    ASSERT_NE(hurt, health.end());
    EXPECT_NEAR(*std::min_element(health.begin(), health.end()), 15.16f, 0.01f);
    EXPECT_NE(std::find(hurt, health.end(), 100.0f), health.end());

    HeadlessClient& late = join();
    ASSERT_EQ(late.waitForCount(isTcp, 5, 3s), 5u);
    std::vector<Received> stream = tcpMessages(late);
    const uint64_t lateId = idOf(late);
    Expected expected[] = {{redId, 1, 0}, {blueId, 1, 0}, {lateId, 1, 0}, {lateId, 1, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectPlayerInfo(stream[1 + i], expected[i]);
    }
    EXPECT_EQ(stream[1].as<Ombrix::ObjectInfo>().playerdata().score(), 1);
    EXPECT_EQ(stream[2].as<Ombrix::ObjectInfo>().playerdata().score(), 0);
}

TEST_F(E2eTest, LeavingRemovesThePlayerForEverybody) {
    startServer();
    HeadlessClient& stays = join();
    HeadlessClient& leaves = join();
    const uint64_t leftId = idOf(leaves);
    leaves.disconnect();

    ASSERT_TRUE(server.waitForOutput("Player Player left\n", 3s)) << server.output();
    auto destroy = stays.waitFor([&](const Received& m) { return isDestroyOf(m, leftId); }, 3s);
    ASSERT_TRUE(destroy);
    EXPECT_TRUE(isTcp(*destroy));

    HeadlessClient& late = join();
    ASSERT_EQ(late.waitForCount(isTcp, 4, 3s), 4u);
    std::this_thread::sleep_for(100ms);
    std::vector<Received> stream = tcpMessages(late);
    ASSERT_EQ(stream.size(), 4u); // Welcome, the two players there, own announcement
    EXPECT_TRUE(isPlayerInfo(stream[1], idOf(stays)));
    EXPECT_TRUE(isPlayerInfo(stream[2], idOf(late)));
}

} // namespace
} // namespace e2e
