/*
 * Tests the server's outgoing side: how PacketSender frames messages, packs frames into buffers,
 * chooses TCP or UDP and a per-player or broadcast list, stamps times, counts, and flushes. The
 * four lists it keeps are checked directly with pendingTcp, pendingUdp and the two broadcast
 * accessors. Messages are counted when queued, while packages and bytes are counted only when
 * flushQueuedMessages sends them. Datagrams go to real loopback sockets (UdpSink), and TCP writes
 * go through a TcpConnection accepted over loopback (LoopbackConnection). The singleton sender is
 * rebound to senderService and the world reset around every test.
 */
#include "PacketSender.h"

#include "General.h"
#include "Logger.h"
#include "MessageSerializer.h"
#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "TcpConnection.h"
#include "Timer.h"
#include "WorldTestSupport.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;
using worldtest::decodeFrames;
using worldtest::flushQueuedMessages;
using worldtest::resetWorld;

// The sender's socket lives on this service for the whole process; its UDP
// sends are synchronous, so the service never needs to run.
boost::asio::io_service& senderService() {
    static boost::asio::io_service service;
    return service;
}

// A message whose encoded body is exactly `size` bytes (2 or at least 20).
std::unique_ptr<google::protobuf::Message> bodyOfSize(std::size_t size) {
    // An ObjectDestroy with id 0 encodes to 2 bytes.
    if (size == 2) {
        auto destroy = std::make_unique<Ombrix::ObjectDestroy>();
        destroy->set_id(0);
        return destroy;
    }
    // Name lengths are tried from 0 upward, and the first Welcome whose encoded size is exactly
    // size wins. If no length hits it, a failure is recorded and null returned, which callers
    // assert against.
    for (std::size_t nameLength = 0; nameLength < size; ++nameLength) {
        auto welcome = std::make_unique<Ombrix::Welcome>();
        welcome->set_id(1);
        welcome->set_qport(2);
        welcome->mutable_playerdata()->set_health(100);
        welcome->mutable_playerdata()->set_name(std::string(nameLength, 'n'));
        if (welcome->ByteSizeLong() == size) {
            return welcome;
        }
    }
    ADD_FAILURE() << "no Welcome has a body of " << size << " bytes";
    return nullptr;
}

int typeOf(const google::protobuf::Message& message) {
    // Only the two kinds bodyOfSize builds are told apart: anything that is not a Welcome is
    // treated as an ObjectDestroy.
    return dynamic_cast<const Ombrix::Welcome*>(&message) ? MessageTypes::WELCOME
                                                          : MessageTypes::OBJECT_DESTROY;
}

std::vector<std::size_t> sizesOf(const PacketSender::bufferList& list) {
    std::vector<std::size_t> sizes;
    for (const PacketSender::Buffer& buffer : list) {
        sizes.push_back(buffer->size());
    }
    return sizes;
}

std::string concatenated(const PacketSender::bufferList& list) {
    std::string bytes;
    for (const PacketSender::Buffer& buffer : list) {
        bytes += *buffer;
    }
    return bytes;
}

struct Counters {
    // Indexed by the channel value, so the four channels must fall in 0 to 3.
    uint64_t packages[4];
    uint64_t messages[4];
    uint64_t bytes[4];

    static Counters now() {
        Logger* log = Logger::getInstance();
        Counters c{};
        for (LogChannel ch : {TCP_SENT, TCP_RECEIVED, UDP_SENT, UDP_RECEIVED}) {
            c.packages[ch] = Logger::read(log->packages, ch);
            c.messages[ch] = Logger::read(log->messages, ch);
            c.bytes[ch] = Logger::read(log->bytes, ch);
        }
        return c;
    }
};

// A datagram socket on loopback that a player's UDP traffic is sent to.
class UdpSink {
public:
    // A 2-second receive timeout makes receive return empty instead of blocking forever when
    // nothing arrives.
    UdpSink() : socket(senderService(), udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        timeval timeout{2, 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    udp::endpoint endpoint() const { return socket.local_endpoint(); }

    // The next datagram, or an empty string when none arrives in time.
    std::string receive() {
        // 65536 bytes hold any UDP datagram, so none is cut short.
        std::string datagram(65536, '\0');
        boost::system::error_code error;
        std::size_t size =
            socket.receive(boost::asio::buffer(&datagram[0], datagram.size()), 0, error);
        return error ? std::string() : datagram.substr(0, size);
    }
    bool hasPending() const { return socket.available() > 0; }

private:
    udp::socket socket;
};

class PacketSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        General::getInstance()->spawnType = 2;
        sender->init(senderService());
        resetWorld();
    }
    void TearDown() override { resetWorld(); }

    // The player is attached to the scene graph, so broadcasts reach it.
    Player* attachPlayer(unsigned int counter) {
        auto* player = new Player(1u, counter, false, 100);
        SceneGraph::getInstance()->attach(player);
        return player;
    }

    static Ombrix::ObjectUpdate update(unsigned long long id) {
        Ombrix::ObjectUpdate message;
        message.set_id(id);
        message.set_timestamp(0);
        message.mutable_position()->set_x(1);
        message.mutable_position()->set_y(2);
        message.mutable_position()->set_z(3);
        return message;
    }

    static Ombrix::ObjectInfo info(unsigned long long id) {
        Ombrix::ObjectInfo message;
        message.set_id(id);
        message.set_objecttype(0);
        message.set_timestamp(0);
        message.mutable_position()->set_x(4);
        message.mutable_position()->set_y(5);
        message.mutable_position()->set_z(6);
        auto* o = message.mutable_orientation();
        o->set_x(0);
        o->set_y(0);
        o->set_z(0);
        o->set_w(1);
        message.mutable_playerdata()->set_health(100);
        return message;
    }

    static Ombrix::ObjectDestroy destroy(unsigned long long id) {
        Ombrix::ObjectDestroy message;
        message.set_id(id);
        return message;
    }

    PacketSender* sender = PacketSender::getInstance();
};

TEST_F(PacketSenderTest, FrameIsLengthTypeAndBody) {
    std::string buffer;
    PacketSender::appendMessageCopy(MessageTypes::OBJECT_DESTROY, destroy(234), &buffer);
    // The length covers the type byte and the body: here 4 stands for 1 type byte and a 3-byte
    // body, so the frame is 6 bytes. A body of 600 therefore makes a 603-byte frame.
    EXPECT_EQ(buffer, std::string("\x04\x00\x03\x08\xEA\x01", 6));

    // The same bytes as the frames the receiving side splits.
    Ombrix::ObjectInfo objectInfo = info(0x0000000100000002ULL);
    // appendMessageCopy appends to what the string already holds, and the result matches
    // MessageSerializer's frames byte for byte.
    PacketSender::appendMessageCopy(MessageTypes::OBJECT_INFO, objectInfo, &buffer);
    EXPECT_EQ(buffer,
              MessageSerializer::getSerializedMsg(MessageTypes::OBJECT_DESTROY, destroy(234)) +
                  MessageSerializer::getSerializedMsg(MessageTypes::OBJECT_INFO, objectInfo));
}

TEST_F(PacketSenderTest, FramesArePackedIntoBuffersOfAboutAThousandBytes) {
    struct Case {
        std::vector<std::size_t> bodies;
        std::vector<std::size_t> buffers;
    } cases[] = {
        {{600, 500}, {603, 503}},
        {{400, 500}, {906}},
        {{997, 2}, {1000, 5}}, // 997 + 0 + 1 fits; then 2 + 1000 + 1 does not
        {{994, 2}, {1002}},    // 2 + 997 + 1 = 1000 still fits: the largest buffer
        {{995, 2}, {998, 5}},  // 2 + 998 + 1 = 1001 does not
        {{2000}, {2003}},      // never split
        {{20, 2000, 20}, {23, 2003, 23}},
        {{2, 2, 2}, {15}},
    };
    // The cases imply the rule: a frame joins the last buffer when its body size plus that
    // buffer's size plus 1 is at most the limit. So 994 then 2 gives 2 + 997 + 1 = 1000 and one
    // 1002-byte buffer, while 2, 2, 2 give 5, then 10, then 15. A frame that fails the test starts
    // a new buffer, however large it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bodies));
        PacketSender::bufferList list;
        std::string expectedBytes;
        for (std::size_t body : c.bodies) {
            auto message = bodyOfSize(body);
            ASSERT_NE(message, nullptr);
            int type = typeOf(*message);
            PacketSender::queueMessage(type, *message, list, PacketSender::maxBufferSize);
            PacketSender::appendMessageCopy(type, *message, &expectedBytes);
        }
        EXPECT_EQ(sizesOf(list), c.buffers);
        // Whole frames only, in order.
        EXPECT_EQ(concatenated(list), expectedBytes);
        // Every buffer holds whole frames: each one parses on its own.
        std::size_t frames = 0;
        for (const PacketSender::Buffer& buffer : list) {
            frames += decodeFrames(*buffer).size();
        }
        EXPECT_EQ(frames, c.bodies.size());
    }
}

TEST_F(PacketSenderTest, QueueingForOnePlayerUsesTheSameLimit) {
    // Per-player queues follow the same packing: 603 cannot take 503, but 503 and 403 fit together
    // as 906.
    Player* player = attachPlayer(10);
    for (std::size_t body : {600, 500, 400}) {
        auto message = bodyOfSize(body);
        sender->queue(*static_cast<Ombrix::Welcome*>(message.get()), *player);
    }
    ASSERT_EQ(sender->pendingTcp().count(player), 1u);
    EXPECT_EQ(sizesOf(*sender->pendingTcp().at(player)), (std::vector<std::size_t>{603, 906}));
}

TEST_F(PacketSenderTest, EachOperationHasItsTransportAndCount) {
    enum Queue { TCP_PLAYER, UDP_PLAYER, TCP_ALL, UDP_ALL };
    struct Case {
        const char* name;
        std::function<void(PacketSender&, Player&)> call;
        Queue queue;
        bool broadcast;
    } cases[] = {
        {"queue ObjectInfo",
         [](PacketSender& s, Player& p) {
             auto m = info(1);
             s.queue(m, p);
         },
         TCP_PLAYER, false},
        {"queue ObjectUpdate",
         [](PacketSender& s, Player& p) {
             auto m = update(1);
             s.queue(m, p);
         },
         UDP_PLAYER, false},
        {"queue ObjectDestroy",
         [](PacketSender& s, Player& p) {
             auto m = destroy(1);
             s.queue(m, p);
         },
         TCP_PLAYER, false},
        {"queue Welcome",
         [](PacketSender& s, Player& p) {
             auto m = bodyOfSize(40);
             s.queue(*static_cast<Ombrix::Welcome*>(m.get()), p);
         },
         TCP_PLAYER, false},
        {"broadcast ObjectInfo",
         [](PacketSender& s, Player&) {
             auto m = info(1);
             s.broadcast(m);
         },
         TCP_ALL, true},
        {"broadcast ObjectUpdate",
         [](PacketSender& s, Player&) {
             auto m = update(1);
             s.broadcast(m);
         },
         UDP_ALL, true},
        {"broadcast ObjectDestroy of a projectile",
         [](PacketSender& s, Player&) {
             auto m = destroy(1);
             s.broadcast(m, SceneGraphType::PROJECTILE);
         },
         UDP_ALL, true},
        {"broadcast ObjectDestroy of a player",
         [](PacketSender& s, Player&) {
             auto m = destroy(1);
             s.broadcast(m, SceneGraphType::PLAYER);
         },
         TCP_ALL, true},
        {"broadcast ObjectDestroy of a cube",
         [](PacketSender& s, Player&) {
             auto m = destroy(1);
             s.broadcast(m, SceneGraphType::TESTCUBE);
         },
         TCP_ALL, true},
        {"broadcast ObjectDestroy of no type",
         [](PacketSender& s, Player&) {
             auto m = destroy(1);
             s.broadcast(m, static_cast<SceneGraphType::SceneGraphType>(-1));
         },
         TCP_ALL, true},
        {"broadcast ObjectDestroy of an unused type",
         [](PacketSender& s, Player&) {
             auto m = destroy(1);
             s.broadcast(m, static_cast<SceneGraphType::SceneGraphType>(2));
         },
         TCP_ALL, true},
    };
    // Every operation runs with 0, 1 and 3 players. A broadcast counts one message per attached
    // player, a per-player queue counts one message even for a target outside the world, and each
    // call leaves exactly one entry in exactly one of the four lists.
    for (int players : {0, 1, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " with " << players << " players");
            resetWorld();
            // The broadcast lists get their entry even with no players; it is discarded at the
            // flush.
            Player target(1u, 99u, false, 100); // not in the world
            for (int i = 0; i < players; ++i) {
                attachPlayer(20 + i);
            }
            Counters before = Counters::now();
            c.call(*sender, target);
            Counters after = Counters::now();

            bool tcp = c.queue == TCP_PLAYER || c.queue == TCP_ALL;
            uint64_t expected = c.broadcast ? players : 1;
            EXPECT_EQ(after.messages[TCP_SENT] - before.messages[TCP_SENT], tcp ? expected : 0);
            EXPECT_EQ(after.messages[UDP_SENT] - before.messages[UDP_SENT], tcp ? 0 : expected);
            EXPECT_EQ(sender->pendingTcp().count(&target), c.queue == TCP_PLAYER ? 1u : 0u);
            EXPECT_EQ(sender->pendingUdp().count(&target), c.queue == UDP_PLAYER ? 1u : 0u);
            EXPECT_EQ(sender->pendingTcpBroadcasts().size(), c.queue == TCP_ALL ? 1u : 0u);
            EXPECT_EQ(sender->pendingUdpBroadcasts().size(), c.queue == UDP_ALL ? 1u : 0u);
            // Nothing is sent before the flush.
            EXPECT_EQ(after.packages[TCP_SENT], before.packages[TCP_SENT]);
            EXPECT_EQ(after.packages[UDP_SENT], before.packages[UDP_SENT]);

            // `target` is about to go: flush its queue while it exists.
            resetWorld();
        }
    }
}

TEST_F(PacketSenderTest, TimestampIsStampedOnInfoAndUpdateOnly) {
    // The clock is synced to 5000, so a fresh stamp falls in the 60000-wide window above it, and
    // 0xDEADBEEF lies outside that window.
    Timer::sync_clock(5000);
    Player* player = attachPlayer(30);
    auto stampedNow = [](uint32_t stamp) { return stamp >= 5000 && stamp < 5000 + 60000; };

    Ombrix::ObjectInfo queuedInfo = info(1);
    queuedInfo.set_timestamp(0xDEADBEEF);
    sender->queue(queuedInfo, *player);
    // The stamp is written into the caller's own message, so the test reads it back from the
    // object it passed in.
    EXPECT_TRUE(stampedNow(queuedInfo.timestamp())) << queuedInfo.timestamp();

    Ombrix::ObjectUpdate queuedUpdate = update(1);
    queuedUpdate.set_timestamp(0xDEADBEEF);
    sender->queue(queuedUpdate, *player);
    EXPECT_TRUE(stampedNow(queuedUpdate.timestamp())) << queuedUpdate.timestamp();

    Ombrix::ObjectInfo sharedInfo = info(2);
    sharedInfo.set_timestamp(0xDEADBEEF);
    sender->broadcast(sharedInfo);
    EXPECT_TRUE(stampedNow(sharedInfo.timestamp())) << sharedInfo.timestamp();

    Ombrix::ObjectUpdate sharedUpdate = update(2);
    sharedUpdate.set_timestamp(0xDEADBEEF);
    sender->broadcast(sharedUpdate);
    EXPECT_TRUE(stampedNow(sharedUpdate.timestamp())) << sharedUpdate.timestamp();

    // What is queued carries the stamp, not the caller's value.
    auto events = decodeFrames(*sender->pendingUdp().at(player)->front());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(static_cast<Ombrix::ObjectUpdate*>(events[0]->message)->timestamp(),
              queuedUpdate.timestamp());

    // ObjectDestroy and Welcome carry no stamp: their encoded bytes must stay unchanged.
    Ombrix::ObjectDestroy gone = destroy(3);
    std::string goneBefore = gone.SerializeAsString();
    sender->queue(gone, *player);
    sender->broadcast(gone, SceneGraphType::PLAYER);
    EXPECT_EQ(gone.SerializeAsString(), goneBefore);

    auto welcome = bodyOfSize(60);
    std::string welcomeBefore = welcome->SerializeAsString();
    sender->queue(*static_cast<Ombrix::Welcome*>(welcome.get()), *player);
    EXPECT_EQ(welcome->SerializeAsString(), welcomeBefore);
}

TEST_F(PacketSenderTest, BroadcastWithoutPlayersIsCountedAsNothingAndSentNowhere) {
    Counters before = Counters::now();
    Ombrix::ObjectInfo announce = info(1);
    Ombrix::ObjectUpdate move = update(1);
    Ombrix::ObjectDestroy gone = destroy(1);
    sender->broadcast(announce);
    sender->broadcast(move);
    sender->broadcast(gone, SceneGraphType::PROJECTILE);
    // With no player attached, the flush sends nothing, counts nothing and still empties both
    // broadcast lists.
    EXPECT_EQ(flushQueuedMessages(), "");
    Counters after = Counters::now();
    for (LogChannel ch : {TCP_SENT, UDP_SENT}) {
        EXPECT_EQ(after.messages[ch], before.messages[ch]);
        EXPECT_EQ(after.packages[ch], before.packages[ch]);
        EXPECT_EQ(after.bytes[ch], before.bytes[ch]);
    }
    EXPECT_TRUE(sender->pendingTcpBroadcasts().empty());
    EXPECT_TRUE(sender->pendingUdpBroadcasts().empty());
}

TEST_F(PacketSenderTest, FlushSendsEachPlayerItsDatagramsThenTheBroadcasts) {
    UdpSink sinkA;
    UdpSink sinkB;
    Player* a = attachPlayer(40);
    Player* b = attachPlayer(41);
    a->udpEndpoint = sinkA.endpoint();
    b->udpEndpoint = sinkB.endpoint();

    Ombrix::ObjectUpdate first = update(100);
    Ombrix::ObjectUpdate second = update(101);
    sender->queue(first, *a);
    sender->queue(second, *a);
    Ombrix::ObjectUpdate shared = update(102);
    sender->broadcast(shared);
    Ombrix::ObjectDestroy shot = destroy(103);
    sender->broadcast(shot, SceneGraphType::PROJECTILE);
    // Neither player has a TCP connection: these vanish without a word.
    Ombrix::ObjectInfo welcomeInfo = info(104);
    sender->queue(welcomeInfo, *a);
    Ombrix::ObjectInfo announce = info(105);
    sender->broadcast(announce);

    // Read before the flush, because the flush empties the lists.
    std::string perPlayer = concatenated(*sender->pendingUdp().at(a));
    std::string everyone = concatenated(sender->pendingUdpBroadcasts());

    Counters before = Counters::now();
    EXPECT_EQ(flushQueuedMessages(), "");
    Counters after = Counters::now();

    // Player a gets its own datagram first and the broadcast second; b gets only the broadcast.
    // Each list goes out as one datagram here because its frames fit in one buffer.
    EXPECT_EQ(sinkA.receive(), perPlayer);
    EXPECT_EQ(sinkA.receive(), everyone);
    EXPECT_EQ(sinkB.receive(), everyone);
    EXPECT_FALSE(sinkA.hasPending());
    EXPECT_FALSE(sinkB.hasPending());

    auto ids = [](const std::string& bytes) {
        std::vector<unsigned long long> out;
        for (const NetworkEventPtr& e : decodeFrames(bytes)) {
            out.push_back(e->messageType == MessageTypes::OBJECT_UPDATE
                              ? static_cast<Ombrix::ObjectUpdate*>(e->message)->id()
                              : static_cast<Ombrix::ObjectDestroy*>(e->message)->id());
        }
        return out;
    };
    EXPECT_EQ(ids(perPlayer), (std::vector<unsigned long long>{100, 101}));
    EXPECT_EQ(ids(everyone), (std::vector<unsigned long long>{102, 103}));

    // Three datagrams: a's own and one broadcast copy per player, which is why everyone's bytes
    // are counted twice.
    EXPECT_EQ(after.packages[UDP_SENT] - before.packages[UDP_SENT], 3u);
    EXPECT_EQ(after.bytes[UDP_SENT] - before.bytes[UDP_SENT],
              perPlayer.size() + 2 * everyone.size());
    EXPECT_EQ(after.packages[TCP_SENT], before.packages[TCP_SENT]);
    EXPECT_EQ(after.bytes[TCP_SENT], before.bytes[TCP_SENT]);

    EXPECT_TRUE(sender->pendingUdp().empty());
    EXPECT_TRUE(sender->pendingTcp().empty());
    EXPECT_TRUE(sender->pendingUdpBroadcasts().empty());
    EXPECT_TRUE(sender->pendingTcpBroadcasts().empty());

    // A flush with nothing queued sends nothing.
    EXPECT_EQ(flushQueuedMessages(), "");
    EXPECT_EQ(Counters::now().packages[UDP_SENT], after.packages[UDP_SENT]);
    EXPECT_FALSE(sinkA.hasPending());
}

TEST_F(PacketSenderTest, FailedDatagramIsReportedCountedAndDropped) {
    Player* player = attachPlayer(50);
    // An IPv6 destination cannot be reached through the IPv4 send socket.
    player->udpEndpoint = udp::endpoint(boost::asio::ip::make_address("::1"), 9001);
    Ombrix::ObjectUpdate own = update(1);
    sender->queue(own, *player);
    Ombrix::ObjectUpdate shared = update(2);
    sender->broadcast(shared);

    Counters before = Counters::now();
    std::string output = flushQueuedMessages();
    Counters after = Counters::now();
    // The failed per-player send is printed first, then the failed broadcast, each on its own
    // line. Both still count as packages, but no bytes are counted.
    EXPECT_EQ(output.rfind("Error while sending: ", 0), 0u) << output;
    EXPECT_NE(output.find("\nError while broadcasting: "), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2);
    EXPECT_EQ(after.packages[UDP_SENT] - before.packages[UDP_SENT], 2u);
    EXPECT_EQ(after.bytes[UDP_SENT], before.bytes[UDP_SENT]);
    EXPECT_TRUE(sender->pendingUdp().empty());
}

// One accepted loopback connection with the I/O thread running its writes.
class LoopbackConnection {
public:
    // The acceptor is local and only needed for this one accept; the client's blocking connect
    // completes before accept because the listen queue holds it. The work guard keeps io.run from
    // returning while no write is pending, so sends made later still run on the thread.
    LoopbackConnection() : client(io), work(boost::asio::make_work_guard(io)) {
        tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        connection = TcpConnection::create(io);
        client.connect(acceptor.local_endpoint());
        acceptor.accept(connection->socket());
        thread = std::thread([this] { io.run(); });
    }
    ~LoopbackConnection() {
        // Without releasing the guard and stopping the service, run would never return and the
        // join would hang.
        work.reset();
        io.stop();
        thread.join();
    }

    // Exactly `size` bytes from the client side.
    std::string read(std::size_t size) {
        // Blocks until all size bytes have arrived, so the caller must pass the exact total it
        // expects.
        std::string bytes(size, '\0');
        boost::asio::read(client, boost::asio::buffer(&bytes[0], size));
        return bytes;
    }

    boost::asio::io_service io;
    TcpConnection::Ptr connection;
    tcp::socket client;

private:
    boost::asio::executor_work_guard<boost::asio::io_service::executor_type> work;
    std::thread thread;
};

TEST_F(PacketSenderTest, FlushWritesPerPlayerTcpBeforeBroadcastsAndSkipsPlayersWithoutConnection) {
    LoopbackConnection link;
    Player* connected = attachPlayer(60);
    Player* gone = attachPlayer(61);
    // The second player gets no connection, so its queued ObjectInfo is dropped at the flush.
    connected->tcpSocket = link.connection.get();

    auto welcome = bodyOfSize(50);
    sender->queue(*static_cast<Ombrix::Welcome*>(welcome.get()), *connected);
    Ombrix::ObjectInfo snapshot = info(200);
    sender->queue(snapshot, *connected);
    Ombrix::ObjectInfo lost = info(201);
    sender->queue(lost, *gone);
    Ombrix::ObjectInfo announce = info(202);
    sender->broadcast(announce);
    Ombrix::ObjectDestroy leaving = destroy(203);
    sender->broadcast(leaving, SceneGraphType::PLAYER);

    std::string own = concatenated(*sender->pendingTcp().at(connected));
    std::string everyone = concatenated(sender->pendingTcpBroadcasts());

    Counters before = Counters::now();
    EXPECT_EQ(flushQueuedMessages(), "");
    Counters after = Counters::now();

    // On one connection the player's own buffer arrives before the broadcasts, each written as one
    // package.
    EXPECT_EQ(link.read(own.size() + everyone.size()), own + everyone);
    EXPECT_EQ(after.packages[TCP_SENT] - before.packages[TCP_SENT], 2u);
    EXPECT_EQ(after.bytes[TCP_SENT] - before.bytes[TCP_SENT], own.size() + everyone.size());
    EXPECT_TRUE(sender->pendingTcp().empty());
    EXPECT_TRUE(sender->pendingTcpBroadcasts().empty());
}

TEST_F(PacketSenderTest, SendOnAClosedConnectionIsReportedAndTheFlushGoesOn) {
    LoopbackConnection link;
    Player* player = attachPlayer(70);
    player->tcpSocket = link.connection.get();
    // The connection is closed before anything is queued, so both sends in the flush find it
    // closed.
    link.connection->requestClose();

    Ombrix::ObjectInfo own = info(1);
    sender->queue(own, *player);
    Ombrix::ObjectInfo shared = info(2);
    sender->broadcast(shared);

    Counters before = Counters::now();
    std::string output = flushQueuedMessages();
    Counters after = Counters::now();
    std::string reason = boost::system::error_code(boost::asio::error::bad_descriptor).message();
    int code = boost::asio::error::bad_descriptor;
    // Each failure is printed with the error's message and its numeric code. The flush goes on
    // past the first one, and both sends count as packages with no bytes.
    EXPECT_EQ(output, "Error while sending: " + reason + " (" + std::to_string(code) +
                          ")\nError while broadcasting: " + reason + " (" + std::to_string(code) +
                          ")\n");
    EXPECT_EQ(after.packages[TCP_SENT] - before.packages[TCP_SENT], 2u);
    EXPECT_EQ(after.bytes[TCP_SENT], before.bytes[TCP_SENT]);
}

} // namespace
