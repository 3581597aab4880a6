#include "PacketHandler.h"

#include "Debug.h"
#include "General.h"
#include "PacketSender.h"
#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "SceneObjectFactory.h"
#include "WireConversion.h"

namespace {

// An ObjectInfo announcing `player` with its own score and the team totals.
Ombrix::ObjectInfo describe(const Player& player) {
    Ombrix::ObjectInfo info;
    info.set_id(player.id);
    info.set_objecttype(SceneGraphType::PLAYER);
    WireConversion::fill(info.mutable_position(), player.position);
    WireConversion::fill(info.mutable_orientation(), player.orientation);
    Ombrix::PlayerData* data = info.mutable_playerdata();
    data->set_health(player.health);
    data->set_blueteam(player.blueTeam);
    data->set_name(player.name);
    data->set_score(player.score);
    General* general = General::getInstance();
    data->set_redteamscore(general->redTeamScore);
    data->set_blueteamscore(general->blueTeamScore);
    return info;
}

} // namespace

PacketHandler::PacketHandler(boost::asio::io_service* ioService, PacketSender* sender,
                             SceneGraph* sceneGraph, int udpPort, int tcpPort)
    : ServerPacketReceiver(ioService, static_cast<short>(udpPort), static_cast<short>(tcpPort)),
      sceneGraph(sceneGraph), packetSender(sender), qportCounter(1) {
    DebugPrint("Listening on udp:%d tcp:%d\n", localUdpPort(), localPort());
}

void PacketHandler::dispatchPackets() {
    getTCPPackets();
    getUDPPackets();
}

bool PacketHandler::dispatchNewConnection(TcpConnection* socket) {
    // A client that already left keeps no player; its CLOSED_CONNECTION follows.
    if (socket == nullptr || !socket->isOpen()) {
        return true;
    }
    SceneObjectFactory* factory = SceneObjectFactory::getInstance();
    auto* player = static_cast<Player*>(factory->create(SceneGraphType::PLAYER));
    // The indexes take the keys as they are when the player is shipped.
    player->udpEndpoint =
        boost::asio::ip::udp::endpoint(socket->remoteAddress(), defaultClientUdpPort);
    player->tcpSocket = socket;
    player->name = "Player";
    qportCounter = static_cast<uint16_t>(qportCounter + 1);
    player->qport = qportCounter;
    factory->ship(player);

    Ombrix::Welcome welcome;
    welcome.set_id(player->id);
    welcome.set_qport(qportCounter);
    Ombrix::PlayerData* data = welcome.mutable_playerdata();
    data->set_health(player->health);
    data->set_blueteam(player->blueTeam);
    data->set_name(player->name);
    packetSender->queue(welcome, *player);

    Ombrix::ObjectInfo announcement = describe(*player);
    packetSender->broadcast(announcement);

    // Per-player output goes out before broadcasts, so the new client sees
    // its Welcome, then this snapshot (itself included), then its announcement.
    if (TransformList* players = sceneGraph->getListOfType(SceneGraphType::PLAYER)) {
        for (Transform* node : *players) {
            Ombrix::ObjectInfo info = describe(static_cast<const Player&>(*node));
            packetSender->queue(info, *player);
        }
    }
    return true;
}

bool PacketHandler::dispatchClosedConnection(TcpConnection* socket) {
    auto* player = static_cast<Player*>(sceneGraph->getObjectByTCPid(socket));
    if (player != nullptr) {
        DebugPrint("Player %s left\n", player->name.c_str());
        player->tcpSocket = nullptr;
        sceneGraph->addToRemoveList(player);
        Ombrix::ObjectDestroy destroy;
        destroy.set_id(player->id);
        // Any type but PROJECTILE goes by TCP.
        packetSender->broadcast(destroy, static_cast<SceneGraphType::SceneGraphType>(-1));
    }
    // Released with or without a player.
    return ServerPacketReceiver::dispatchClosedConnection(socket);
}

bool PacketHandler::dispatchClientUpdate(Ombrix::ClientUpdate* message, unsigned qport,
                                         boost::asio::ip::udp::endpoint sender) {
    if (!sender.address().is_v4()) {
        return true;
    }
    boost::asio::ip::address_v4 address = sender.address().to_v4();
    auto* player = static_cast<Player*>(
        sceneGraph->getObjectByUDPid(Player::udpKey(address, static_cast<uint16_t>(qport))));
    if (player == nullptr || player->tcpSocket == nullptr) {
        return true;
    }
    // The key holds only the last two octets: a datagram from another host
    // that shares them must not steer the ship or redirect its traffic.
    if (player->tcpSocket->remoteAddress() != address) {
        return true;
    }
    player->receivedClientUpdate = true;
    player->udpEndpoint = sender;
    player->orientation = WireConversion::toQuaternion(message->orientation());
    player->boostersOn = message->boosterson();
    return true;
}
