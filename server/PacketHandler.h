#pragma once

#include "ServerPacketReceiver.h"

#include <cstdint>

class PacketSender;
class SceneGraph;

// The server's per-client logic: a new connection becomes a player that is
// welcomed, shown the players already there and announced to everybody; a
// client update received by UDP steers that player's ship; a closed
// connection removes the player and tells the other clients.
//
// Everything here runs on the game thread (dispatchPackets, once per tick).
class PacketHandler : private ServerPacketReceiver {
public:
    // Binds both sockets on the given ports (0: any free port, the same number
    // for both) and starts receiving. Raises boost::system::system_error.
    PacketHandler(boost::asio::io_service* ioService, PacketSender* sender, SceneGraph* sceneGraph,
                  int udpPort, int tcpPort);

    // Dispatches every TCP-side event of the tick, then every UDP-side one.
    void dispatchPackets();

    bool dispatchNewConnection(TcpConnection* socket) override;
    bool dispatchClosedConnection(TcpConnection* socket) override;
    bool dispatchClientUpdate(Ombrix::ClientUpdate* message, unsigned qport,
                              boost::asio::ip::udp::endpoint sender) override;

    using ServerPacketReceiver::connectionCount;
    using ServerPacketReceiver::localPort;
    using ServerPacketReceiver::localUdpPort;

    // UDP destination of a player until its first client update arrives.
    static constexpr unsigned short defaultClientUdpPort = 9001;

private:
    SceneGraph* sceneGraph;     // the world; not owned
    PacketSender* packetSender; // not owned
    uint16_t qportCounter;      // last qport handed out; wraps
};
