/*
 * ServerPacketReceiver opens an IPv4 TCP listener and a UDP socket, then keeps one accept
 * outstanding at a time. Each new connection object is stored in connections before its accept
 * starts and stays there until the game thread dispatches its CLOSED_CONNECTION; connectionsMutex
 * guards the map between the I/O thread and the game thread. A successful accept captures the peer
 * address, starts reading, starts the next accept and queues NEW_CONNECTION. A failed one is
 * reported closed, and accepting then resumes at once, after a delay, or not at all.
 */
#include "ServerPacketReceiver.h"

#include "Debug.h"

#include <boost/asio/error.hpp>
#include <boost/asio/socket_base.hpp>

namespace {

// Accept failures that only time can cure: the process or the system is out
// of descriptors or memory.
bool outOfResources(const boost::system::error_code& error) {
    // Only these four errors make handleTCPConnection wait before accepting again.
    return error == boost::asio::error::no_descriptors ||
           error == boost::system::errc::too_many_files_open_in_system ||
           error == boost::asio::error::no_buffer_space || error == boost::asio::error::no_memory;
}

} // namespace

ServerPacketReceiver::ServerPacketReceiver(boost::asio::io_service* ioService, short udpPort,
                                           short tcpPort)
    : AbstractPacketReceiver(ioService), acceptor(*ioService), acceptRetryTimer(*ioService) {
    namespace ip = boost::asio::ip;
    ip::tcp::endpoint tcpEndpoint(ip::tcp::v4(), static_cast<unsigned short>(tcpPort));
    acceptor.open(tcpEndpoint.protocol());
    // reuse_address lets a restarted server bind the port while old connections linger in
    // TIME_WAIT.
    acceptor.set_option(ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(tcpEndpoint);
    acceptor.listen(boost::asio::socket_base::max_connections);

    unsigned short udpNumber = static_cast<unsigned short>(udpPort);
    // Examples: udpPort 0 with tcpPort 0 puts UDP on the port TCP was given; udpPort 5000 with
    // tcpPort 0 binds UDP to 5000; udpPort 0 with tcpPort 6000 gives UDP any free port.
    if (udpNumber == 0 && tcpPort == 0) {
        // Both free: keep the one-port-number rule with the port TCP was given.
        udpNumber = acceptor.local_endpoint().port();
    }
    udpSocket.open(ip::udp::v4());
    udpSocket.bind(ip::udp::endpoint(ip::udp::v4(), udpNumber));

    tcpPortBound = acceptor.local_endpoint().port();
    udpPortBound = udpSocket.local_endpoint().port();

    asyncAccept();
    asyncReceive(&udpSocket);
}

ServerPacketReceiver::~ServerPacketReceiver() {
    boost::system::error_code ignored;
    // Errors are ignored so the destructor cannot throw, and the cancelled timer makes a pending
    // retryAccept() return.
    acceptRetryTimer.cancel(ignored);
    acceptor.close(ignored);
}

bool ServerPacketReceiver::dispatchClosedConnection(TcpConnection* socket) {
    if (socket != nullptr) {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        // Erasing drops the receiver's owning reference.
        connections.erase(socket);
    }
    return AbstractPacketReceiver::dispatchClosedConnection(socket);
}

bool ServerPacketReceiver::dispatchClientUpdate(Ombrix::ClientUpdate* message, unsigned qport,
                                                boost::asio::ip::udp::endpoint sender) {
    return AbstractPacketReceiver::dispatchClientUpdate(message, qport, sender);
}

void ServerPacketReceiver::asyncAccept() {
    TcpConnection::Ptr connection = TcpConnection::create(*ioService);
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        // The connection is registered before async_accept so that it is owned and counted while
        // pending; the lambda's copy keeps it alive until the handler runs.
        connections.emplace(connection.get(), connection);
    }
    acceptor.async_accept(connection->socket(),
                          [this, connection](const boost::system::error_code& error) {
                              handleTCPConnection(error, connection.get());
                          });
}

bool ServerPacketReceiver::handleTCPConnection(const boost::system::error_code& error,
                                               TcpConnection* socket) {
    if (error) {
        DebugPrint("Error in ServerPacketReceiver::handleTCPConnection: %s\n",
                   error.message().c_str());
        // Reported closed like any connection, so the game thread releases it.
        handleTCPError(error, socket);
        // operation_aborted means the acceptor was closed or cancelled, so accepting stops.
        if (error == boost::asio::error::operation_aborted || !acceptor.is_open()) {
            return true;
        }
        if (outOfResources(error)) {
            acceptRetryTimer.expires_from_now(boost::posix_time::milliseconds(acceptRetryDelayMs));
            acceptRetryTimer.async_wait(
                [this](const boost::system::error_code& timerError) { retryAccept(timerError); });
        } else {
            asyncAccept();
        }
        return true;
    }

    boost::system::error_code addressError = socket->captureRemoteAddress();
    if (addressError) {
        // The peer left before we could ask who it was: a connection that
        // never started, reported closed without NEW_CONNECTION.
        handleTCPError(addressError, socket);
        asyncAccept();
        return true;
    }
    DebugPrint("New TCP connection from: %s\n", socket->remoteAddress().to_string().c_str());
    asyncReceive(socket);
    asyncAccept();

    auto event = std::make_shared<NetworkEvent>();
    event->kind = NEW_CONNECTION;
    event->socket = socket;
    addTCPNetworkEvent(event);
    return true;
}

void ServerPacketReceiver::retryAccept(const boost::system::error_code& error) {
    if (error || !acceptor.is_open()) {
        return;
    }
    asyncAccept();
}

unsigned short ServerPacketReceiver::localPort() const {
    return tcpPortBound;
}

unsigned short ServerPacketReceiver::localUdpPort() const {
    return udpPortBound;
}

std::size_t ServerPacketReceiver::connectionCount() const {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    return connections.size();
}
