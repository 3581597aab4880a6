/*
 * Runs TcpConnection over loopback against a plain blocking peer socket. The fixture listens on an
 * OS-chosen port; accept connects the peer, accepts the server side into a new connection, then
 * runs ioService on its own thread until TearDown stops it. send returns an error code that is
 * empty when the data was accepted and bad_descriptor once the connection is closed; waitUntil
 * polls for effects that complete on the I/O thread.
 */
#include "TcpConnection.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

namespace {

class TcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        acceptor.open(ip::tcp::v4());
        // Port 0 lets the OS choose a free port; accept reads it back through local_endpoint.
        acceptor.bind(ip::tcp::endpoint(ip::address_v4::loopback(), 0));
        acceptor.listen();
    }

    void TearDown() override {
        // stop must come before join: the work guard keeps run from returning on its own.
        ioService.stop();
        if (ioThread.joinable()) {
            ioThread.join();
        }
    }

    // Connects `peer` (bound to `peerAddress`) and accepts the server side
    // into a new connection; the I/O thread starts afterwards.
    TcpConnection::Ptr accept(ip::tcp::socket& peer, const char* peerAddress = "127.0.0.1") {
        // The connection is created on ioService so its socket is accepted into and served by the
        // I/O thread.
        TcpConnection::Ptr connection = TcpConnection::create(ioService);
        peer.open(ip::tcp::v4());
        peer.bind(ip::tcp::endpoint(ip::make_address_v4(peerAddress), 0));
        peer.connect(acceptor.local_endpoint());
        acceptor.accept(connection->socket());
        ioThread = std::thread([this] {
            // The guard keeps run alive while no handler is queued, for example before the first
            // send.
            auto guard = boost::asio::make_work_guard(ioService);
            ioService.run();
        });
        return connection;
    }

    // Polls every millisecond and gives up after 3 seconds, returning false.
    static bool waitUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + 3s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    boost::asio::io_service ioService;
    // Never run: peer sockets only make blocking calls.
    boost::asio::io_service peerService; // blocking peer sockets only
    ip::tcp::acceptor acceptor{ioService};
    std::thread ioThread;
};

TEST_F(TcpConnectionTest, OutputArrivesWholeAndInOrder) {
    ip::tcp::socket peer(peerService);
    TcpConnection::Ptr connection = accept(peer);

    std::string expected;
    std::vector<TcpConnection::Bytes> frames;
    for (int i = 0; i < 3000; ++i) {
        // Lengths range from 1 to 1500; for i = 1 the frame is 1 + 7919 % 1500 = 420 copies of 'b'
        // followed by "1", so a dropped, repeated or reordered frame changes the byte stream.
        std::string frame(1 + (i * 7919) % 1500, static_cast<char>('a' + i % 26));
        frame += std::to_string(i);
        expected += frame;
        frames.push_back(std::make_shared<const std::string>(std::move(frame)));
    }
    // Sends come from a thread other than the I/O thread while this thread reads, as a game loop
    // would.
    std::thread gameThread([&] {
        for (const auto& frame : frames) {
            // A well-behaved producer stays far from the bound.
            while (connection->pendingBytes() > TcpConnection::maxPendingBytes / 2) {
                std::this_thread::sleep_for(1ms);
            }
            ASSERT_FALSE(connection->send(frame));
        }
    });
    std::string received(expected.size(), '\0');
    boost::system::error_code error;
    // Blocks until exactly the expected number of bytes has arrived or the socket fails.
    boost::asio::read(peer, boost::asio::buffer(received), error);
    gameThread.join();

    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(received == expected);
    // pendingBytes reaches zero only once the last write has completed on the I/O thread.
    EXPECT_TRUE(waitUntil([&] { return connection->pendingBytes() == 0; }));
}

TEST_F(TcpConnectionTest, EmptyOutputIsAcceptedAndWritesNothing) {
    ip::tcp::socket peer(peerService);
    TcpConnection::Ptr connection = accept(peer);
    // An empty string and a null pointer are both accepted without writing, so the peer sees only
    // 'z' and nothing more is available.
    EXPECT_FALSE(connection->send(std::make_shared<const std::string>()));
    EXPECT_FALSE(connection->send(nullptr));
    EXPECT_FALSE(connection->send(std::make_shared<const std::string>("z")));
    char byte = 0;
    boost::asio::read(peer, boost::asio::buffer(&byte, 1));
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(peer.available(), 0u);
}

TEST_F(TcpConnectionTest, OutputAfterACloseRequestIsRefusedWithBadDescriptor) {
    ip::tcp::socket peer(peerService);
    TcpConnection::Ptr connection = accept(peer);
    auto bytes = std::make_shared<const std::string>(100000, 'q');
    // Half a megabyte queued makes it likely writes are still in flight when the close is
    // requested.
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(connection->send(bytes));
    }
    connection->requestClose();
    EXPECT_FALSE(connection->isOpen());
    // isOpen turns false at once after requestClose, and later sends are refused rather than
    // queued.
    EXPECT_EQ(connection->send(bytes), boost::asio::error::bad_descriptor);

    // Writes in flight at the close end without touching freed memory, and
    // they hold the connection only until they complete.
    std::weak_ptr<TcpConnection> watch = connection;
    connection.reset();
    // The connection object must go away once pending writes finish, proving they held only
    // temporary references.
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
}

TEST_F(TcpConnectionTest, PeerResetEndsOutputWithOneErrorLine) {
    ip::tcp::socket peer(peerService);
    TcpConnection::Ptr connection = accept(peer);
    // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown.
    peer.set_option(ip::tcp::socket::linger(true, 0));
    peer.close(); // reset, not an orderly close

    ::testing::internal::CaptureStdout();
    auto bytes = std::make_shared<const std::string>(1000, 'r');
    // Sends repeat until a write fails and the connection closes itself; each of these sends may
    // fail, yet only one error line may be printed.
    bool closed = waitUntil([&] {
        connection->send(bytes);
        return !connection->isOpen();
    });
    // Flushed so buffered output lands in the capture.
    fflush(stdout);
    std::string text = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(closed);
    EXPECT_EQ(connection->send(bytes), boost::asio::error::bad_descriptor);
    std::size_t first = text.find("Error while sending: ");
    ASSERT_NE(first, std::string::npos) << text;
    // Searching again from just past the first match finds a second line if one was printed.
    EXPECT_EQ(text.find("Error while sending: ", first + 1), std::string::npos) << text;
}

TEST_F(TcpConnectionTest, RemoteAddressIsRecordedAtAccept) {
    ip::tcp::socket peer(peerService);
    TcpConnection::Ptr connection = accept(peer, "127.0.0.2");
    EXPECT_EQ(connection->remoteAddress(), ip::address_v4::any());
    EXPECT_FALSE(connection->captureRemoteAddress());
    EXPECT_EQ(connection->remoteAddress(), ip::make_address_v4("127.0.0.2"));
}

} // namespace
