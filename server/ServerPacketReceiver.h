#pragma once

#include "AbstractPacketReceiver.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <mutex>
#include <unordered_map>

// The server end of the receiver: listens for TCP connections and receives
// datagrams on the same port number, hands every accepted connection to the
// read cycle and announces it to the game thread with NEW_CONNECTION.
//
// It owns every accepted connection until the game thread dispatches that
// connection's CLOSED_CONNECTION event.
class ServerPacketReceiver : public AbstractPacketReceiver {
public:
    // Binds the IPv4 TCP acceptor and the UDP socket (port 0: any free port)
    // and starts accepting and receiving. Raises boost::system::system_error
    // when either socket cannot be opened or bound.
    ServerPacketReceiver(boost::asio::io_service* ioService, short udpPort, short tcpPort);
    ~ServerPacketReceiver();

    // Game thread: releases the closed connection.
    bool dispatchClosedConnection(TcpConnection* socket) override;
    bool dispatchClientUpdate(Ombrix::ClientUpdate* message, unsigned qport,
                              boost::asio::ip::udp::endpoint sender) override;

    // I/O thread: starts the one outstanding accept.
    void asyncAccept();
    // I/O thread: completion of an accept; always true.
    bool handleTCPConnection(const boost::system::error_code& error, TcpConnection* socket);

    // Ports actually bound (useful after binding port 0).
    unsigned short localPort() const;
    unsigned short localUdpPort() const;
    // Connection objects not yet released, the one waiting in accept included.
    std::size_t connectionCount() const;

protected:
    boost::asio::ip::tcp::acceptor acceptor;

private:
    // Pause before accepting again when the process is out of descriptors (ms).
    static constexpr long acceptRetryDelayMs = 200;

    void retryAccept(const boost::system::error_code& error);

    unsigned short tcpPortBound = 0;
    unsigned short udpPortBound = 0;
    boost::asio::deadline_timer acceptRetryTimer;
    mutable std::mutex connectionsMutex; // guards `connections`
    // Owning references, keyed by the connection's identity.
    std::unordered_map<TcpConnection*, TcpConnection::Ptr> connections;
};
