// One match in-process, without a client handler: two ships made by the
// factory, one firing at the other until the kill, every tick run by the real
// game tick. Each ship's client is a loopback TCP connection and a loopback
// UDP socket, so the test checks what the clients actually receive.
#include "GameTick.h"

#include "General.h"
#include "Logger.h"
#include "OmbrixEntryPoint.h"
#include "PacketSender.h"
#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "SceneObjectFactory.h"
#include "TcpConnection.h"
#include "WorldTestSupport.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

const float kTick = 1.0f / 30;
// A quarter turn about -y: the ship's forward (+z) points along world -x.
const Quaternion kFacingMinusX(std::sqrt(0.5f), 0, -std::sqrt(0.5f), 0);

// One client: a TCP connection accepted by "the server" and a UDP socket that
// the ship's datagrams are sent to.
struct Client {
    Client(boost::asio::io_service& io, tcp::acceptor& acceptor)
        : tcpSide(io), udpSide(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        connection = TcpConnection::create(io);
        tcpSide.connect(acceptor.local_endpoint());
        acceptor.accept(connection->socket());
    }

    // Everything written to the client by TCP so far, as frames.
    std::vector<NetworkEventPtr> tcpFrames() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (connection->pendingBytes() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(connection->pendingBytes(), 0u);
        std::string stream;
        while (std::size_t n = tcpSide.available()) {
            std::string chunk(n, '\0');
            boost::asio::read(tcpSide, boost::asio::buffer(&chunk[0], n));
            stream += chunk;
        }
        return worldtest::decodeFrames(stream);
    }

    // Every datagram received so far, as frames.
    std::vector<NetworkEventPtr> udpFrames() {
        std::vector<NetworkEventPtr> frames;
        while (udpSide.available() > 0) {
            std::string datagram(65536, '\0');
            std::size_t size = udpSide.receive(boost::asio::buffer(&datagram[0], datagram.size()));
            auto parsed = worldtest::decodeFrames(datagram.substr(0, size));
            frames.insert(frames.end(), parsed.begin(), parsed.end());
        }
        return frames;
    }

    TcpConnection::Ptr connection;
    tcp::socket tcpSide;
    udp::socket udpSide;
};

std::vector<Ombrix::ObjectInfo> infosAbout(const std::vector<NetworkEventPtr>& frames,
                                           unsigned long long id) {
    std::vector<Ombrix::ObjectInfo> infos;
    for (const NetworkEventPtr& frame : frames) {
        if (frame->messageType == MessageTypes::OBJECT_INFO) {
            auto* info = static_cast<Ombrix::ObjectInfo*>(frame->message);
            if (info->id() == id) {
                infos.push_back(*info);
            }
        }
    }
    return infos;
}

std::vector<unsigned long long> projectilesAnnounced(const std::vector<NetworkEventPtr>& frames) {
    std::vector<unsigned long long> ids;
    for (const NetworkEventPtr& frame : frames) {
        if (frame->messageType == MessageTypes::OBJECT_INFO) {
            auto* info = static_cast<Ombrix::ObjectInfo*>(frame->message);
            if (info->objecttype() == SceneGraphType::PROJECTILE) {
                ids.push_back(info->id());
            }
        }
    }
    return ids;
}

class MatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        static boost::asio::io_service senderService; // UDP sends are synchronous
        PacketSender::getInstance()->init(senderService);
        emptyWorld();
        General* general = General::getInstance();
        general->spawnType = 2;
        general->redTeamScore = 0;
        general->blueTeamScore = 0;
        SceneObjectFactory::getInstance()->init(1);
        thread = std::thread([this] { io.run(); });
    }

    void TearDown() override {
        emptyWorld();
        work.reset();
        io.stop();
        thread.join();
    }

    static void emptyWorld() {
        SceneGraph* graph = SceneGraph::getInstance();
        // The connections may be gone already: nothing more goes out by TCP.
        TransformList* players = graph->getListOfType(SceneGraphType::PLAYER);
        if (players) {
            for (Transform* t : *players) {
                static_cast<Player*>(t)->tcpSocket = nullptr;
            }
        }
        PacketSender::getInstance()->sendQueuedMessages();
        worldtest::removeAllObjects();
    }

    Player* join(Client& client, uint16_t qport) {
        auto* player =
            static_cast<Player*>(SceneObjectFactory::getInstance()->create(SceneGraphType::PLAYER));
        player->name = "Player";
        player->tcpSocket = client.connection.get();
        player->udpEndpoint = client.udpSide.local_endpoint();
        player->qport = qport;
        SceneObjectFactory::getInstance()->ship(player);
        return player;
    }

    boost::asio::io_service io;
    boost::asio::executor_work_guard<boost::asio::io_service::executor_type> work =
        boost::asio::make_work_guard(io);
    std::thread thread;
};

TEST_F(MatchTest, RedShootsBlueUntilTheKill) {
    OmbrixEntryPoint world;
    world.init();

    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    Client redClient(io, acceptor);
    Client blueClient(io, acceptor);
    Player* red = join(redClient, 2);
    Player* blue = join(blueClient, 3);
    ASSERT_FALSE(red->blueTeam);
    ASSERT_TRUE(blue->blueTeam);
    // Blue waits 50 units in front of red's gun, inside the red cube.
    blue->position = Vector3(450, 0, 0);

    fflush(stdout);
    testing::internal::CaptureStdout();
    int ticks = 0;
    while (General::getInstance()->redTeamScore == 0 && ticks < 300) {
        // What the client handler would store from red's client updates.
        red->orientation = kFacingMinusX;
        red->boostersOn = Player::fire;
        gameTick(kTick, nullptr);
        ++ticks;
    }
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "");
    // A shot every 16 ticks (0.53 s), 45 units to fly at 100 per second.
    EXPECT_GT(ticks, 40);
    EXPECT_LT(ticks, 80);

    // The world.
    EXPECT_EQ(red->score, 1);
    EXPECT_EQ(blue->score, 0);
    EXPECT_EQ(General::getInstance()->redTeamScore, 1);
    EXPECT_EQ(General::getInstance()->blueTeamScore, 0);
    EXPECT_FLOAT_EQ(blue->health, 100.0f);
    EXPECT_EQ(blue->position, Vector3(-500, 0, 0));
    TransformList* shots = SceneGraph::getInstance()->getListOfType(SceneGraphType::PROJECTILE);
    ASSERT_NE(shots, nullptr);
    EXPECT_TRUE(shots->empty());

    // What the clients were told. Every shot is announced to both by TCP and
    // its destruction to both by UDP.
    auto redTcp = redClient.tcpFrames();
    auto blueTcp = blueClient.tcpFrames();
    auto redUdp = redClient.udpFrames();
    auto blueUdp = blueClient.udpFrames();
    std::vector<unsigned long long> shotIds = projectilesAnnounced(blueTcp);
    ASSERT_EQ(shotIds.size(), 3u);
    EXPECT_EQ(projectilesAnnounced(redTcp), shotIds);
    EXPECT_EQ(worldtest::destroyedIds(redUdp), shotIds);
    EXPECT_EQ(worldtest::destroyedIds(blueUdp), shotIds);
    EXPECT_TRUE(worldtest::destroyedIds(redTcp).empty());
    EXPECT_EQ(std::set<unsigned long long>(shotIds.begin(), shotIds.end()).size(), 3u);
    EXPECT_EQ(shotIds[0], red->id + 2); // the next ids after both ships

    // Blue's own client follows its health down and back after the respawn.
    auto blueInfos = infosAbout(blueTcp, blue->id);
    ASSERT_EQ(blueInfos.size(), 4u);
    const float expectedHealth[] = {57.58f, 15.16f, 100.0f, 100.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(blueInfos[i].playerdata().health(), expectedHealth[i], 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(blueInfos[3].position().x(), -500.0f);
    EXPECT_EQ(blueInfos[3].playerdata().score(), 0);
    EXPECT_EQ(blueInfos[3].playerdata().redteamscore(), 1);
    EXPECT_EQ(blueInfos[3].playerdata().blueteamscore(), 0);
    EXPECT_TRUE(infosAbout(redTcp, blue->id).empty());

    // Red's client hears of its point.
    auto redInfos = infosAbout(redTcp, red->id);
    ASSERT_EQ(redInfos.size(), 1u);
    EXPECT_EQ(redInfos[0].playerdata().score(), 1);
    EXPECT_EQ(redInfos[0].playerdata().redteamscore(), 1);
    EXPECT_FLOAT_EQ(redInfos[0].playerdata().health(), 100.0f);

    // Both ships are replicated to both clients by UDP.
    for (auto* frames : {&redUdp, &blueUdp}) {
        std::set<unsigned long long> updated;
        for (const NetworkEventPtr& frame : *frames) {
            if (frame->messageType == MessageTypes::OBJECT_UPDATE) {
                updated.insert(static_cast<Ombrix::ObjectUpdate*>(frame->message)->id());
            }
        }
        EXPECT_EQ(updated, (std::set<unsigned long long>{red->id, blue->id}));
    }
}

} // namespace
