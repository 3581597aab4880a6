#pragma once

#include "MessageTypes.h"
#include "Object.pb.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A game client without graphics: connects to a server by TCP, owns a UDP
// socket of its own, decodes every frame it receives into a thread-safe list,
// and sends client updates (or raw bytes) back. Its socket work runs on its
// own I/O thread; every public operation may be called from any thread.
class HeadlessClient {
public:
    enum class Transport { tcp, udp };

    struct Received {
        MessageTypes::MessageType type;
        std::shared_ptr<const google::protobuf::Message> message;
        Transport transport;
        std::chrono::steady_clock::time_point when;

        template <class T> const T& as() const { return static_cast<const T&>(*message); }
    };

    using Match = std::function<bool(const Received&)>;

    struct Options {
        std::string udpLocalAddress = "127.0.0.1"; // any port on it
        std::string tcpLocalAddress;               // empty: the system chooses
        bool readTcp = true;      // false: leave the stream unread until startReadingTcp()
        int tcpReceiveBuffer = 0; // SO_RCVBUF in bytes before connecting; 0: system default
    };

    HeadlessClient();
    explicit HeadlessClient(Options options);
    ~HeadlessClient();
    HeadlessClient(const HeadlessClient&) = delete;
    HeadlessClient& operator=(const HeadlessClient&) = delete;

    // Connects by TCP to host:port and opens the UDP socket, whose datagrams
    // go to the same port number. Raises boost::system::system_error.
    void connect(const std::string& host, unsigned short port);
    // Only the UDP socket, towards host:port (a datagram sender with no player).
    void connectUdpOnly(const std::string& host, unsigned short port);
    // Closes both sockets; the received messages stay readable.
    void disconnect();

    // The first Welcome received, once there is one.
    bool waitForWelcome(std::chrono::milliseconds timeout);
    std::optional<Ombrix::Welcome> welcome() const;

    // The first received message (oldest first) that matches, waiting for it.
    std::optional<Received> waitFor(const Match& match, std::chrono::milliseconds timeout);
    std::optional<Received> waitForMessage(MessageTypes::MessageType type,
                                           std::chrono::milliseconds timeout);
    // Waits until `count` received messages match; returns how many did.
    std::size_t waitForCount(const Match& match, std::size_t count,
                             std::chrono::milliseconds timeout);

    std::vector<Received> messages() const;
    std::vector<Received> messagesOfType(MessageTypes::MessageType type) const;
    void clearMessages();

    // Client update datagram behind the qport of the Welcome (or `qport`).
    boost::system::error_code sendClientUpdate(const Ombrix::ClientUpdate& update);
    boost::system::error_code sendClientUpdate(const Ombrix::ClientUpdate& update, uint16_t qport);
    // Any bytes as one datagram / onto the stream.
    boost::system::error_code sendDatagram(const std::string& bytes);
    boost::system::error_code sendTcp(const std::string& bytes);
    // Replaces the UDP socket by a new one on another port of the same address.
    void reopenUdp();

    // Starts reading the stream of a client made with readTcp false.
    void startReadingTcp();
    // Bytes read from the stream so far.
    std::size_t tcpBytesReceived() const;

    // True once the server closed the stream (or it failed).
    bool waitForTcpClosed(std::chrono::milliseconds timeout);
    bool tcpClosed() const;
    boost::asio::ip::udp::endpoint udpLocalEndpoint() const;
    boost::asio::ip::tcp::endpoint tcpLocalEndpoint() const;

    static Ombrix::ClientUpdate makeClientUpdate(float w, float x, float y, float z,
                                                 uint32_t boostersOn);
    // The 2-byte little-endian qport followed by `frames`.
    static std::string datagram(uint16_t qport, const std::string& frames);

private:
    static constexpr std::size_t bufferSize = 65536;

    // A new UDP socket on the configured address replaces the current one and
    // is read from; the current one stays on any error.
    boost::system::error_code openUdp();
    void markStreamClosed(); // wakes every waiter; `mutex` must not be held
    void readTcp();
    void readUdp(const std::shared_ptr<boost::asio::ip::udp::socket>& socket);
    void store(const char* data, std::size_t size, std::string* leftovers, Transport transport);
    // Runs `work` on the I/O thread and waits for its result.
    boost::system::error_code onIoThread(std::function<boost::system::error_code()> work);
    // The same, throwing a non-zero result as a system_error named `what`.
    void onIoThreadOrThrow(const char* what, std::function<boost::system::error_code()> work);

    Options options;
    boost::asio::io_service ioService;
    boost::asio::executor_work_guard<boost::asio::io_service::executor_type> work;
    boost::asio::ip::tcp::socket tcpSocket;
    std::shared_ptr<boost::asio::ip::udp::socket> udpSocket; // replaced by reopenUdp()
    boost::asio::ip::udp::endpoint serverUdp;
    boost::asio::ip::udp::endpoint udpSender;
    std::array<char, bufferSize> tcpBuffer;
    std::array<char, bufferSize> udpBuffer;
    std::string tcpLeftovers; // I/O thread only
    bool readingTcp = false;  // I/O thread only
    std::thread ioThread;

    mutable std::mutex mutex; // guards everything below
    std::condition_variable changed;
    std::vector<Received> received;
    std::optional<Ombrix::Welcome> firstWelcome;
    bool streamClosed = false;
    std::size_t tcpBytes = 0;
    boost::asio::ip::udp::endpoint udpLocal;
    boost::asio::ip::tcp::endpoint tcpLocal;
};
