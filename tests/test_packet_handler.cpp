// The client handler in-process: the test plays the game thread and runs the
// network part of each tick (dispatch, flush, removal) by hand.
#include "PacketHandler.h"

#include "HeadlessClient.h"
#include "PacketSender.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "SceneObjectFactory.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Received = HeadlessClient::Received;

// Each test gets its own handler and I/O thread, but the sender and the scene graph are
// process-wide singletons, so TearDown has to leave them with no players and no socket tied to the
// service it destroys.
class PacketHandlerTest : public ::testing::Test {
protected:
    // The sender is bound to this test's service before the handler is built on it. Ports 0 and 0
    // let the system pick free ports, which connect reads back through localPort. Once the thread
    // starts, accepts and reads run on it while the test thread plays the game thread.
    void SetUp() override {
        PacketSender::getInstance()->init(ioService);
        SceneObjectFactory::getInstance()->init(1);
        handler = std::make_unique<PacketHandler>(&ioService, PacketSender::getInstance(),
                                                  SceneGraph::getInstance(), 0, 0);
        ioThread = std::thread([this] { ioService.run(); });
    }

    // Clients go first, and ticks run until the server has removed every player, so no Player
    // survives into the next test. The service is stopped and its thread joined before the handler
    // is reset, so no completion handler runs on a handler that is being destroyed.
    void TearDown() override {
        clients.clear();
        tickUntil([this] { return players() == 0; });
        ioService.stop();
        ioThread.join();
        handler.reset();
        // The sender is a singleton that outlives this test's service: move its
        // socket to a service that is never destroyed before this one goes.
        PacketSender::getInstance()->init(parkingService());
    }

    // The pointer is made once per process and shared by every test. Because it is leaked, the
    // singleton's socket never points at a destroyed service, not even during static destruction
    // at exit.
    static boost::asio::io_service& parkingService() {
        static auto* service = new boost::asio::io_service; // never run, never destroyed
        return *service;
    }

    // The network part of one game tick.
    void tick() {
        // The order is one tick's: events handed over by the I/O thread are handled, the messages
        // they queued are flushed, and objects marked for removal go last.
        handler->dispatchPackets();
        PacketSender::getInstance()->sendQueuedMessages();
        SceneGraph::getInstance()->applyRemoveList();
    }

    // done is checked before each tick, so a condition that already holds returns true without
    // ticking. Otherwise it ticks every 5 ms and returns false once the timeout has passed;
    // callers wrap the result in ASSERT or EXPECT.
    bool tickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            tick();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Zero also when the scene graph has no player list at all, as before the first player joins.
    static std::size_t players() {
        TransformList* list = SceneGraph::getInstance()->getListOfType(SceneGraphType::PLAYER);
        return list ? list->size() : 0;
    }

    HeadlessClient& connect(HeadlessClient::Options options = {}) {
        // Clients are held through unique_ptr so the returned reference stays valid when the
        // vector grows.
        clients.push_back(std::make_unique<HeadlessClient>(options));
        clients.back()->connect("127.0.0.1", handler->localPort());
        return *clients.back();
    }

    boost::asio::io_service ioService;
    std::unique_ptr<PacketHandler> handler;
    std::thread ioThread;
    std::vector<std::unique_ptr<HeadlessClient>> clients;
};

TEST_F(PacketHandlerTest, ClientThatStopsReadingIsDroppedPastTheBoundAndLeaves) {
    // The lazy client never reads TCP and asks for a 2048-byte receive buffer, so the server's
    // writes to it back up fast while the active client keeps draining.
    HeadlessClient& active = connect();
    HeadlessClient::Options lazyOptions;
    lazyOptions.readTcp = false;
    lazyOptions.tcpReceiveBuffer = 2048;
    connect(lazyOptions);
    ASSERT_TRUE(tickUntil([] { return players() == 2; }));
    ASSERT_TRUE(tickUntil([&] { return active.welcome().has_value(); }));

    // Large broadcasts pile up for the client that does not read.
    Ombrix::ObjectInfo big;
    big.set_id(99);
    big.set_objecttype(0);
    big.mutable_position()->set_x(0);
    big.mutable_position()->set_y(0);
    big.mutable_position()->set_z(0);
    big.mutable_orientation()->set_w(1);
    big.mutable_orientation()->set_x(0);
    big.mutable_orientation()->set_y(0);
    big.mutable_orientation()->set_z(0);
    big.mutable_playerdata()->set_health(1);
    // A 60000-character name makes each broadcast over 60000 bytes, so a few unread ones push the
    // lazy connection past its bound well before the 400-broadcast cap.
    big.mutable_playerdata()->set_name(std::string(60000, 'n'));

    fflush(stdout);
    ::testing::internal::CaptureStdout();
    std::size_t broadcasts = 0;
    auto slowestFlush = std::chrono::steady_clock::duration::zero();
    // The loop stops as soon as the server drops a player; the cap only keeps a missing drop from
    // looping forever. Each tick is timed on its own, and the 100 ms bound below shows that a
    // flush does not wait on the stalled socket.
    while (players() == 2 && broadcasts < 400) {
        PacketSender::getInstance()->broadcast(big);
        ++broadcasts;
        auto start = std::chrono::steady_clock::now();
        tick();
        slowestFlush = std::max(slowestFlush, std::chrono::steady_clock::now() - start);
        std::this_thread::sleep_for(2ms);
    }
    fflush(stdout);
    std::string text = ::testing::internal::GetCapturedStdout();

    ASSERT_EQ(players(), 1u) << text;
    EXPECT_LT(slowestFlush, 100ms);
    EXPECT_NE(text.find("Client 127.0.0.1 too slow: "), std::string::npos) << text;
    EXPECT_NE(text.find("TCP connection CLOSED err:"), std::string::npos) << text;
    EXPECT_NE(text.find("Player Player left\n"), std::string::npos) << text;
    EXPECT_EQ(handler->connectionCount(), 2u); // the active one and the one waiting in accept

    // The reader got every broadcast whole, then the other player's departure.
    auto isBig = [](const Received& m) {
        return m.type == MessageTypes::OBJECT_INFO && m.as<Ombrix::ObjectInfo>().id() == 99;
    };
    // The active client must get all the broadcasts, each one whole, and after them the
    // ObjectDestroy for the player that was dropped.
    EXPECT_EQ(active.waitForCount(isBig, broadcasts, 5s), broadcasts);
    EXPECT_TRUE(active.waitForMessage(MessageTypes::OBJECT_DESTROY, 2s));
}

TEST_F(PacketHandlerTest, ConnectionGoneBeforeItsTurnKeepsNoPlayerAndIsReleased) {
    HeadlessClient& brief = connect();
    brief.disconnect();
    // Let both events of the connection reach the list before one drain.
    std::this_thread::sleep_for(100ms);

    fflush(stdout);
    ::testing::internal::CaptureStdout();
    tick();
    fflush(stdout);
    std::string text = ::testing::internal::GetCapturedStdout();

    // A connection that closed before it was handled gets no player: nothing is announced as
    // leaving, only the accepting object remains, and nothing stays queued for it.
    EXPECT_EQ(players(), 0u);
    EXPECT_EQ(text.find("Player Player left"), std::string::npos) << text;
    EXPECT_EQ(handler->connectionCount(), 1u);
    EXPECT_TRUE(PacketSender::getInstance()->pendingTcp().empty());
}

TEST_F(PacketHandlerTest, EveryConnectionIsReleasedAfterManyVisits) {
    for (int i = 0; i < 50; ++i) {
        // Each visitor is destroyed at the end of its iteration. Even iterations wait for the
        // welcome, so a player is made and must later leave. Odd ones may be gone before any tick
        // handles them. Either way, only the accepting object and no player may remain.
        HeadlessClient visitor;
        visitor.connect("127.0.0.1", handler->localPort());
        if (i % 2 == 0) {
            ASSERT_TRUE(tickUntil([&] { return visitor.welcome().has_value(); }));
        }
    }
    EXPECT_TRUE(tickUntil([&] { return handler->connectionCount() == 1 && players() == 0; }));
}

} // namespace
