/*
 * Drives a ServerPacketReceiver over real loopback sockets, with the I/O thread running its
 * service and the test thread playing the game thread. RecordingReceiver logs every dispatched
 * event and then hands it to the base class, except destroy messages, which it accepts or refuses
 * by id. pumpUntil drains the TCP and UDP event lists the way a tick does, and the Logger counters
 * are read before and after each step to check how reads, events and bytes are counted. Frames
 * come from MessageSerializer; a UDP datagram carries a two-byte qport ahead of its frames.
 */
#include "ServerPacketReceiver.h"

#include "Logger.h"
#include "MessageSerializer.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

namespace {

// Each value becomes one raw byte, cut to a char; no text is parsed.
std::string hexBytes(const std::vector<int>& bytes) {
    std::string result;
    for (int b : bytes) {
        result += static_cast<char>(b);
    }
    return result;
}

// A complete frame, header included, as the receiver expects to split it.
std::string destroyFrame(uint64_t id) {
    Ombrix::ObjectDestroy message;
    message.set_id(id);
    return MessageSerializer::serializeMessage(message);
}

std::string clientUpdateFrame() {
    Ombrix::ClientUpdate update;
    update.mutable_orientation()->set_w(1);
    update.mutable_orientation()->set_x(0);
    update.mutable_orientation()->set_y(0);
    update.mutable_orientation()->set_z(0);
    update.set_boosterson(0x40000000);
    return MessageSerializer::serializeMessage(update);
}

// The qport goes first, low byte first: qport 7 gives the bytes 0x07, 0x00, followed by the
// frames.
std::string withQport(uint16_t qport, const std::string& frames) {
    return std::string{static_cast<char>(qport & 0xFF), static_cast<char>(qport >> 8)} + frames;
}

uint64_t counter(const Logger::Counters& counters, LogChannel channel) {
    return Logger::read(counters, channel);
}

// Records every dispatched event; the game thread's role is played by the test.
class RecordingReceiver : public ServerPacketReceiver {
public:
    // Only the fields that fit the kind are filled: socket for the two connection events, id for
    // destroys, and qport and sender for client updates.
    struct Dispatched {
        NetworkEventKind kind;
        int messageType;
        TcpConnection* socket;
        uint64_t id; // ObjectDestroy id
        unsigned qport;
        std::optional<ip::udp::endpoint> sender;
    };

    using ServerPacketReceiver::ServerPacketReceiver;

    // shared_from_this keeps only a weak reference, so tests can reach the connection later and
    // can see when nothing else holds it any more.
    bool dispatchNewConnection(TcpConnection* socket) override {
        log.push_back({NEW_CONNECTION, 0, socket, 0, 0, {}});
        lastConnection = socket->shared_from_this();
        return ServerPacketReceiver::dispatchNewConnection(socket);
    }
    bool dispatchClosedConnection(TcpConnection* socket) override {
        log.push_back({CLOSED_CONNECTION, 0, socket, 0, 0, {}});
        return ServerPacketReceiver::dispatchClosedConnection(socket);
    }
    // The base class is not called: returning false for refuseId lets a test check that a false
    // result stops the drain. The default ~0 is never one of the small ids the tests send.
    bool dispatchObjectDestroy(Ombrix::ObjectDestroy* message) override {
        log.push_back({MESSAGE, MessageTypes::OBJECT_DESTROY, nullptr, message->id(), 0, {}});
        return message->id() != refuseId;
    }
    bool dispatchClientUpdate(Ombrix::ClientUpdate* message, unsigned qport,
                              ip::udp::endpoint sender) override {
        log.push_back({MESSAGE, MessageTypes::CLIENT_UPDATE, nullptr, 0, qport, sender});
        return ServerPacketReceiver::dispatchClientUpdate(message, qport, sender);
    }

    // type defaults to 0 because connection events are logged with messageType 0.
    std::size_t count(NetworkEventKind kind, int type = 0) const {
        std::size_t n = 0;
        for (const Dispatched& d : log) {
            n += (d.kind == kind && d.messageType == type) ? 1 : 0;
        }
        return n;
    }

    std::vector<Dispatched> log;
    uint64_t refuseId = ~0ull;                   // dispatch of this destroy id returns false
    std::weak_ptr<TcpConnection> lastConnection; // the last one announced
};

class PacketReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        receiver = std::make_unique<RecordingReceiver>(&ioService, 0, 0);
        ioThread = std::thread([this] { ioService.run(); });
    }

    void TearDown() override {
        ioService.stop();
        ioThread.join();
        receiver.reset();
    }

    // Drains both lists, as the tick does, until `done` holds.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 2s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            receiver->getTCPPackets();
            receiver->getUDPPackets();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Waits until the receiver completed `reads` more TCP reads than `before`.
    static bool waitForTcpReads(uint64_t before, uint64_t reads) {
        Logger* log = Logger::getInstance();
        auto deadline = std::chrono::steady_clock::now() + 2s;
        // Each completed TCP read adds one to the packages counter, so this shows the receiver has
        // taken in the bytes written, not that they were dispatched.
        while (counter(log->packages, TCP_RECEIVED) < before + reads) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The connect blocks on clientService, which is never run. The accept completes on the I/O
    // thread, so the connection may not be announced yet when this returns.
    ip::tcp::socket connectClient() {
        ip::tcp::socket socket(clientService);
        socket.connect(ip::tcp::endpoint(ip::address_v4::loopback(), receiver->localPort()));
        return socket;
    }

    // Bound to a given address with a system-chosen port, so tests can compare the receiver's view
    // of the sender with local_endpoint.
    ip::udp::socket udpClient(const char* address = "127.0.0.1") {
        ip::udp::socket socket(clientService, ip::udp::endpoint(ip::make_address_v4(address), 0));
        return socket;
    }

    void sendDatagram(ip::udp::socket& socket, const std::string& bytes) {
        socket.send_to(boost::asio::buffer(bytes),
                       ip::udp::endpoint(ip::address_v4::loopback(), receiver->localUdpPort()));
    }

    static std::string capturedText() {
        // Flushing first makes sure text still buffered by printf reaches the capture.
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    boost::asio::io_service ioService;
    boost::asio::io_service clientService; // blocking client sockets only
    std::unique_ptr<RecordingReceiver> receiver;
    std::thread ioThread;
};

TEST_F(PacketReceiverTest, UdpAndTcpShareTheBoundPortNumber) {
    // Given 0 for both, the receiver picks one port number and binds both protocols to it.
    EXPECT_NE(receiver->localPort(), 0);
    EXPECT_EQ(receiver->localPort(), receiver->localUdpPort());
}

TEST_F(PacketReceiverTest, FrameSplitAcrossTwoReadsIsDeliveredOnceAfterTheSecond) {
    ip::tcp::socket client = connectClient();
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(NEW_CONNECTION) == 1; }));

    std::string frame = destroyFrame(234);
    uint64_t reads = counter(Logger::getInstance()->packages, TCP_RECEIVED);
    // Only the first 3 bytes of the frame are sent, so one read completes and a drain must
    // dispatch nothing.
    boost::asio::write(client, boost::asio::buffer(frame.substr(0, 3)));
    ASSERT_TRUE(waitForTcpReads(reads, 1));
    receiver->getTCPPackets();
    EXPECT_EQ(receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY), 0u);

    boost::asio::write(client, boost::asio::buffer(frame.substr(3)));
    ASSERT_TRUE(
        pumpUntil([&] { return receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY) == 1; }));
    // The extra wait and drain show that the completed frame is dispatched once, not again.
    std::this_thread::sleep_for(20ms);
    receiver->getTCPPackets();
    ASSERT_EQ(receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY), 1u);
    EXPECT_EQ(receiver->log.back().id, 234u);
}

TEST_F(PacketReceiverTest, ThreeFramesAndAHalfInOneReadQueueThreeThenTheFourthLater) {
    ip::tcp::socket client = connectClient();
    std::string fourth = destroyFrame(4);
    // Three whole frames plus the first 4 bytes of a fourth in one write: the three must dispatch
    // and the partial one must wait for its rest.
    std::string bytes = destroyFrame(1) + destroyFrame(2) + destroyFrame(3) + fourth.substr(0, 4);
    uint64_t reads = counter(Logger::getInstance()->packages, TCP_RECEIVED);
    boost::asio::write(client, boost::asio::buffer(bytes));
    ASSERT_TRUE(waitForTcpReads(reads, 1));
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, 3) == 3; }));

    boost::asio::write(client, boost::asio::buffer(fourth.substr(4)));
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, 3) == 4; }));
    std::vector<uint64_t> ids;
    for (const auto& d : receiver->log) {
        if (d.kind == MESSAGE) {
            ids.push_back(d.id);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST_F(PacketReceiverTest, ConnectionLifeIsNewThenMessagesThenOneClosedWithTheEofLine) {
    Logger* log = Logger::getInstance();
    uint64_t packagesBefore = counter(log->packages, TCP_RECEIVED);
    uint64_t messagesBefore = counter(log->messages, TCP_RECEIVED);
    uint64_t bytesBefore = counter(log->bytes, TCP_RECEIVED);

    ::testing::internal::CaptureStdout();
    {
        // Leaving the block closes the client, so the server's next read ends in end of file.
        ip::tcp::socket client = connectClient();
        boost::asio::write(client,
                           boost::asio::buffer(destroyFrame(7) + std::string("\x04\x00", 2)));
    }
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(CLOSED_CONNECTION) == 1; }));
    std::this_thread::sleep_for(20ms);
    receiver->getTCPPackets();
    std::string text = capturedText();

    // Exactly three events: the connection, the one whole frame, and one close, all tied to the
    // same connection.
    ASSERT_EQ(receiver->log.size(), 3u);
    EXPECT_EQ(receiver->log[0].kind, NEW_CONNECTION);
    EXPECT_EQ(receiver->log[1].kind, MESSAGE);
    EXPECT_EQ(receiver->log[2].kind, CLOSED_CONNECTION);
    EXPECT_EQ(receiver->log[0].socket, receiver->log[2].socket);
    EXPECT_NE(text.find("New TCP connection from: 127.0.0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TCP connection CLOSED err:End of file\n"), std::string::npos) << text;

    // Every read completion counts, the failed one included; every queued
    // event counts, the two connection events included.
    EXPECT_GE(counter(log->packages, TCP_RECEIVED) - packagesBefore, 2u);
    // Bytes count everything read, the partial header included: the frame plus 2.
    EXPECT_EQ(counter(log->bytes, TCP_RECEIVED) - bytesBefore, destroyFrame(7).size() + 2);
    EXPECT_EQ(counter(log->messages, TCP_RECEIVED) - messagesBefore, 3u);
}

TEST_F(PacketReceiverTest, ClosedConnectionIsReleasedAndRefusesOutput) {
    ip::tcp::socket client = connectClient();
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(NEW_CONNECTION) == 1; }));
    TcpConnection::Ptr connection = receiver->lastConnection.lock();
    ASSERT_TRUE(connection);
    client.close();
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(CLOSED_CONNECTION) == 1; }));

    // Once closed, send refuses at once with bad_descriptor instead of queueing.
    EXPECT_EQ(connection->send(std::make_shared<const std::string>("late")),
              boost::asio::error::bad_descriptor);
    connection.reset();
    // Only the object waiting in accept is left, and no handler keeps the old one alive.
    EXPECT_EQ(receiver->connectionCount(), 1u);
    // Polled, because the last owner may let go on the I/O thread after the close event is handed
    // over.
    EXPECT_TRUE(pumpUntil([&] { return receiver->lastConnection.expired(); }));
}

TEST_F(PacketReceiverTest, ManyConnectsAndDisconnectsLeaveNoConnectionBehind) {
    for (int i = 0; i < 20; ++i) {
        // Each client socket is closed at the end of its iteration, right after connecting.
        ip::tcp::socket client = connectClient();
    }
    // Twenty connects and closes can take longer than the default timeout, hence 5 seconds.
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(CLOSED_CONNECTION) == 20; }, 5s));
    EXPECT_EQ(receiver->count(NEW_CONNECTION), 20u);
    EXPECT_EQ(receiver->connectionCount(), 1u);
    // Each connection is announced before it is reported closed.
    for (std::size_t i = 0; i < receiver->log.size(); ++i) {
        if (receiver->log[i].kind != CLOSED_CONNECTION) {
            continue;
        }
        bool announced = false;
        for (std::size_t j = 0; j < i; ++j) {
            announced |= receiver->log[j].kind == NEW_CONNECTION &&
                         receiver->log[j].socket == receiver->log[i].socket;
        }
        EXPECT_TRUE(announced) << "event " << i;
    }
}

TEST_F(PacketReceiverTest, ZeroLengthHeaderClosesTheConnection) {
    ::testing::internal::CaptureStdout();
    ip::tcp::socket client = connectClient();
    // The two zero bytes are the frame length the log line refers to.
    boost::asio::write(client, boost::asio::buffer(destroyFrame(5) + std::string("\x00\x00", 2) +
                                                   destroyFrame(6)));
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(CLOSED_CONNECTION) == 1; }));
    std::string text = capturedText();

    // The frame before the bad header still counts; the one after it cannot.
    EXPECT_EQ(receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY), 1u);
    EXPECT_NE(text.find("sent a frame length of 0, closing it\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TCP connection CLOSED err:"), std::string::npos) << text;

    char byte;
    boost::system::error_code error;
    // The server has closed its side, so the client's read sees end of file.
    client.read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, boost::asio::error::eof);
}

TEST_F(PacketReceiverTest, ClientUpdateOverTcpIsDroppedAndDrainingGoesOn) {
    ip::tcp::socket client = connectClient();
    boost::asio::write(client, boost::asio::buffer(clientUpdateFrame() + destroyFrame(9)));
    // The count is converted to bool: the wait ends once any destroy has been dispatched.
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY); }));
    // A client update that arrives over TCP is not dispatched, and the destroy frame behind it
    // still is.
    EXPECT_EQ(receiver->count(MESSAGE, MessageTypes::CLIENT_UPDATE), 0u);
}

TEST_F(PacketReceiverTest, QportDatagramQueuesClientUpdateWithQportAndSender) {
    ip::udp::socket client = udpClient();
    sendDatagram(client,
                 hexBytes({0x02, 0x00, 0x1D, 0x00, 0x04, 0x0A, 0x14, 0x0D, 0x00, 0x00, 0x00,
                           0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x00,
                           0x25, 0x00, 0x00, 0x80, 0x3F, 0x10, 0x80, 0x80, 0x80, 0x80, 0x04}));
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, MessageTypes::CLIENT_UPDATE); }));
    const auto& update = receiver->log.back();
    EXPECT_EQ(update.qport, 2u);
    ASSERT_TRUE(update.sender.has_value());
    // The sender reported is the client's own bound endpoint.
    EXPECT_EQ(*update.sender, client.local_endpoint());
}

TEST_F(PacketReceiverTest, DatagramEndingInAnIncompleteFrameReportsEscapedLeftovers) {
    ::testing::internal::CaptureStdout();
    ip::udp::socket client = udpClient();
    // The 9 bytes after the qport are the 6-byte destroy frame and 3 bytes too short to form
    // another one.
    sendDatagram(client, withQport(7, destroyFrame(234) + hexBytes({0x05, 0x00, 0x03})));
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY); }));
    std::string text = capturedText();
    EXPECT_NE(text.find("Error has leftovers after UDP 3 of 9 - \\x05\\x00\\x03\n"),
              std::string::npos)
        << text;
    // The whole frame ahead of the leftovers is still dispatched.
    EXPECT_EQ(receiver->log.back().id, 234u);
}

TEST_F(PacketReceiverTest, DatagramsOfZeroAndOneByteOnlyCountAndReceptionGoesOn) {
    Logger* log = Logger::getInstance();
    ip::udp::socket client = udpClient();
    struct Case {
        std::string datagram;
    } cases[] = {{""}, {"x"}};
    // Each datagram is too short to hold even a qport. It must count one package and its bytes and
    // queue no event, so the wait watches the counter instead of pumping.
    for (const Case& c : cases) {
        uint64_t packages = counter(log->packages, UDP_RECEIVED);
        uint64_t bytes = counter(log->bytes, UDP_RECEIVED);
        uint64_t messages = counter(log->messages, UDP_RECEIVED);
        sendDatagram(client, c.datagram);
        auto deadline = std::chrono::steady_clock::now() + 2s;
        while (counter(log->packages, UDP_RECEIVED) == packages &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(counter(log->packages, UDP_RECEIVED), packages + 1);
        EXPECT_EQ(counter(log->bytes, UDP_RECEIVED), bytes + c.datagram.size());
        EXPECT_EQ(counter(log->messages, UDP_RECEIVED), messages);
    }
    sendDatagram(client, withQport(1, destroyFrame(3)));
    EXPECT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY); }));
    // The two short datagrams logged nothing; only the valid one that follows is dispatched.
    EXPECT_EQ(receiver->log.size(), 1u);
}

TEST_F(PacketReceiverTest, DispatchReturningFalseDropsTheRestOfTheList) {
    receiver->refuseId = 2;
    ip::udp::socket client = udpClient();
    // All three destroys travel in one datagram, so they are queued together and drained together.
    sendDatagram(client, withQport(1, destroyFrame(1) + destroyFrame(2) + destroyFrame(3)));
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(MESSAGE, MessageTypes::OBJECT_DESTROY); }));
    std::this_thread::sleep_for(20ms);
    receiver->getUDPPackets();
    // Once id 2 is refused, id 3 is dropped, and a later drain does not bring it back.
    ASSERT_EQ(receiver->log.size(), 2u);
    EXPECT_EQ(receiver->log[0].id, 1u);
    EXPECT_EQ(receiver->log[1].id, 2u);
}

TEST_F(PacketReceiverTest, SlowReaderIsClosedPastTheBoundWhileSendNeverBlocks) {
    ip::tcp::socket client = connectClient(); // never reads
    ASSERT_TRUE(pumpUntil([&] { return receiver->count(NEW_CONNECTION) == 1; }));
    TcpConnection::Ptr connection = receiver->lastConnection.lock();
    ASSERT_TRUE(connection);

    ::testing::internal::CaptureStdout();
    // One shared buffer is handed to every send; the loop stops at the first error or after 256
    // MiB.
    auto chunk = std::make_shared<const std::string>(1000, 'x');
    boost::system::error_code result;
    std::size_t sent = 0;
    auto slowest = std::chrono::steady_clock::duration::zero();
    auto start = std::chrono::steady_clock::now();
    while (!result && sent < 256u * 1024 * 1024) {
        auto before = std::chrono::steady_clock::now();
        result = connection->send(chunk);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
        // The pending bytes of the connection never exceed its bound, even on the send that fails.
        EXPECT_LE(connection->pendingBytes(), TcpConnection::maxPendingBytes);
        sent += chunk->size();
    }
    auto total = std::chrono::steady_clock::now() - start;
    // Past the bound, send returns no_buffer_space at once rather than blocking; the timings check
    // that no single send and no whole loop stalls.
    EXPECT_EQ(result, boost::asio::error::no_buffer_space);
    EXPECT_LT(slowest, 100ms);
    EXPECT_LT(total, 5s);

    ASSERT_TRUE(pumpUntil([&] { return receiver->count(CLOSED_CONNECTION) == 1; }));
    std::string text = capturedText();
    EXPECT_NE(text.find("Client 127.0.0.1 too slow:"), std::string::npos) << text;
    EXPECT_NE(text.find("TCP connection CLOSED err:"), std::string::npos) << text;
    // After the close, send refuses with bad_descriptor, as for any closed connection.
    EXPECT_EQ(connection->send(chunk), boost::asio::error::bad_descriptor);
}

TEST(ServerPacketReceiver, PortInUseRaisesAddressInUse) {
    boost::asio::io_service service;
    // Port 0 on any address makes the system pick a free port; the receiver is then asked to bind
    // that same number and its constructor must throw.
    ip::tcp::acceptor other(service, ip::tcp::endpoint(ip::address_v4::any(), 0));
    short port = static_cast<short>(other.local_endpoint().port());
    try {
        ServerPacketReceiver receiver(&service, port, port);
        FAIL() << "bound a port another socket listens on";
    } catch (const boost::system::system_error& e) {
        // 98 is the Linux errno for an address already in use.
        EXPECT_EQ(e.code().value(), 98);
    }
}

} // namespace
