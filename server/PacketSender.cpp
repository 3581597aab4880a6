/*
 * Collects outgoing protobuf messages during a tick and sends them together in sendQueuedMessages.
 * Messages for one player go into that player's TCP or UDP list of framed buffers, and broadcasts
 * go into two shared lists. Each buffer packs frames up to about maxBufferSize. The flush sends
 * per-player output first, then each broadcast buffer to every attached player, and empties every
 * list, so a queued message goes out in the tick it was queued. Messages are counted in the Logger
 * when queued; packages and bytes are counted per send attempt.
 */
#include "PacketSender.h"

#include "Debug.h"
#include "Logger.h"
#include "MessageSerializer.h"
#include "MessageTypes.h"
#include "Player.h"
#include "SceneGraph.h"
#include "TcpConnection.h"
#include "Timer.h"

#include <boost/asio/error.hpp>

PacketSender* PacketSender::getInstance() {
    static PacketSender* instance = new PacketSender();
    return instance;
}

PacketSender::~PacketSender() {
    if (sendSocket) {
        boost::system::error_code ignored;
        sendSocket->close(ignored);
    }
    releaseLists(udpBuffers);
    releaseLists(tcpBuffers);
}

// Must run before the first flush: until then every datagram fails with bad_descriptor and is
// counted as a package of 0 bytes.
void PacketSender::init(boost::asio::io_service& ioService) {
    auto socket = std::make_unique<boost::asio::ip::udp::socket>(ioService);
    socket->open(boost::asio::ip::udp::v4());
    sendSocket = std::move(socket);
}

// --- queueing ----------------------------------------------------------------

void PacketSender::queue(Ombrix::ObjectInfo& message, Player& player) {
    // The frame is appended at once, so it carries the synced time of queueing, not of the flush.
    message.set_timestamp(Timer::getCurSyncedTime());
    queueMessage(MessageTypes::OBJECT_INFO, message, *getBufferList(tcpBuffers, &player),
                 maxBufferSize);
    messageSent(true);
}

// Per-player updates travel by UDP and count as UDP_SENT, unlike the other per-player messages.
void PacketSender::queue(Ombrix::ObjectUpdate& message, Player& player) {
    message.set_timestamp(Timer::getCurSyncedTime());
    queueMessage(MessageTypes::OBJECT_UPDATE, message, *getBufferList(udpBuffers, &player),
                 maxBufferSize);
    messageSent(false);
}

// Destroy and Welcome messages carry no timestamp set here.
void PacketSender::queue(Ombrix::ObjectDestroy& message, Player& player) {
    queueMessage(MessageTypes::OBJECT_DESTROY, message, *getBufferList(tcpBuffers, &player),
                 maxBufferSize);
    messageSent(true);
}

void PacketSender::queue(Ombrix::Welcome& message, Player& player) {
    queueMessage(MessageTypes::WELCOME, message, *getBufferList(tcpBuffers, &player),
                 maxBufferSize);
    messageSent(true);
}

// A broadcast counts one message per player attached now; players attached before the flush still
// receive it.
void PacketSender::broadcast(Ombrix::ObjectInfo& message) {
    message.set_timestamp(Timer::getCurSyncedTime());
    queueMessage(MessageTypes::OBJECT_INFO, message, tcpBroadcasts, maxBufferSize);
    messageBroadcasted(true);
}

void PacketSender::broadcast(Ombrix::ObjectUpdate& message) {
    message.set_timestamp(Timer::getCurSyncedTime());
    queueMessage(MessageTypes::OBJECT_UPDATE, message, udpBroadcasts, maxBufferSize);
    messageBroadcasted(false);
}

void PacketSender::broadcast(Ombrix::ObjectDestroy& message, SceneGraphType::SceneGraphType type) {
    // Projectiles come and go fast and their loss is harmless: they go by UDP.
    bool tcp = type != SceneGraphType::PROJECTILE;
    queueMessage(MessageTypes::OBJECT_DESTROY, message, tcp ? tcpBroadcasts : udpBroadcasts,
                 maxBufferSize);
    messageBroadcasted(tcp);
}

void PacketSender::queueMessage(int type, const google::protobuf::Message& message,
                                bufferList& list, uint32_t maxSize) {
    // Example with a limit of 1000: a buffer of 950 bytes and a body of 60 give 1011, so a new
    // buffer starts; a body of 1500 goes alone into a fresh buffer.
    std::size_t bodySize = message.ByteSizeLong();
    // Guarantees back() exists for the size check below.
    if (list.empty()) {
        list.push_back(std::make_shared<std::string>());
    }
    // One header byte is counted against the limit, so a buffer may end up to
    // two bytes over it; a body larger than the limit gets a buffer of its own.
    // A fresh buffer always takes the frame, so no buffer is ever left empty.
    if (!list.back()->empty() && bodySize + list.back()->size() + 1 > maxSize) {
        list.push_back(std::make_shared<std::string>());
    }
    appendMessageCopy(type, message, list.back().get());
}

void PacketSender::appendMessageCopy(int type, const google::protobuf::Message& message,
                                     std::string* buffer) {
    MessageSerializer::appendFrame(type, message, buffer);
}

PacketSender::bufferList* PacketSender::getBufferList(std::unordered_map<Player*, bufferList*>& map,
                                                      Player* player) {
    // operator[] inserts a null entry for an unseen player, which is then filled; the list lives
    // until releaseLists at the end of the flush.
    bufferList*& list = map[player];
    if (!list) {
        list = new bufferList();
    }
    return list;
}

// Counts attached players through the scene graph, not the entries of the buffer maps.
std::size_t PacketSender::playerCount() const {
    return SceneGraph::getInstance()->countOfType(SceneGraphType::PLAYER);
}

void PacketSender::messageSent(bool tcp) {
    Logger* log = Logger::getInstance();
    Logger::add(log->messages, tcp ? TCP_SENT : UDP_SENT, 1);
}

void PacketSender::messageBroadcasted(bool tcp) {
    Logger* log = Logger::getInstance();
    Logger::add(log->messages, tcp ? TCP_SENT : UDP_SENT, playerCount());
}

// --- flush -------------------------------------------------------------------

void PacketSender::sendQueuedMessages() {
    // Without a PLAYER list, broadcasts reach nobody but are still discarded below.
    static const TransformList noPlayers;
    const TransformList* list = SceneGraph::getInstance()->getListOfType(SceneGraphType::PLAYER);
    const TransformList& players = list ? *list : noPlayers;

    // Players come in unordered_map order, so the order between different players is unspecified;
    // within one player, buffers keep queue order.
    for (auto& [player, buffers] : udpBuffers) {
        for (const Buffer& buffer : *buffers) {
            std::size_t bytes = 0;
            boost::system::error_code error = sendDatagram(*buffer, player->udpEndpoint, bytes);
            sendCompletedUDP(error, bytes);
        }
    }
    for (auto& [player, buffers] : tcpBuffers) {
        // A player whose client left loses its queued TCP output silently.
        if (!player->tcpSocket) {
            continue;
        }
        for (const Buffer& buffer : *buffers) {
            std::size_t bytes = 0;
            boost::system::error_code error = sendStream(*player, buffer, bytes);
            sendCompletedTCP(error, bytes);
        }
    }
    // Per-player lists are freed every tick, so a player's map entry never outlives one flush.
    releaseLists(udpBuffers);
    releaseLists(tcpBuffers);

    for (Buffer& buffer : udpBroadcasts) {
        // The buffer is moved out of the list, and remaining starts at the player count; each
        // completion lowers it and the last one frees the bytes. Example: with 3 players, the
        // third completion resets the buffer. With none, the loop never runs.
        BroadcastBuffer shared{static_cast<int32_t>(players.size()), std::move(buffer)};
        for (Transform* node : players) {
            auto* player = static_cast<Player*>(node);
            std::size_t bytes = 0;
            boost::system::error_code error =
                sendDatagram(*shared.buffer, player->udpEndpoint, bytes);
            broadcastCompletedUDP(error, bytes, &shared);
        }
    }
    for (Buffer& buffer : tcpBroadcasts) {
        BroadcastBuffer shared{static_cast<int32_t>(players.size()), std::move(buffer)};
        for (Transform* node : players) {
            auto* player = static_cast<Player*>(node);
            if (!player->tcpSocket) {
                // Skipped players still lower the count, so it reaches zero after the last player.
                if (--shared.remaining == 0) {
                    shared.buffer.reset();
                }
                continue;
            }
            std::size_t bytes = 0;
            boost::system::error_code error = sendStream(*player, shared.buffer, bytes);
            broadcastCompletedTCP(error, bytes, &shared);
        }
    }
    // The lists now hold only moved-from or already reset pointers.
    udpBroadcasts.clear();
    tcpBroadcasts.clear();
}

boost::system::error_code PacketSender::sendDatagram(const std::string& buffer,
                                                     const boost::asio::ip::udp::endpoint& to,
                                                     std::size_t& bytes) {
    // Zeroed first, so every failure path reports 0 bytes to countSend.
    bytes = 0;
    if (!sendSocket) {
        return boost::asio::error::bad_descriptor;
    }
    boost::system::error_code error;
    // The error_code overload reports failures instead of throwing.
    bytes = sendSocket->send_to(boost::asio::buffer(buffer), to, 0, error);
    if (error) {
        bytes = 0;
    }
    return error;
}

boost::system::error_code PacketSender::sendStream(Player& player, const Buffer& buffer,
                                                   std::size_t& bytes) {
    bytes = 0;
    // A zero-length write would carry nothing: it counts as done.
    if (buffer->empty()) {
        return boost::system::error_code();
    }
    // The connection keeps its own reference to the bytes until they are
    // written, so a broadcast buffer is shared, not copied, and never blocks.
    boost::system::error_code error = player.tcpSocket->send(buffer);
    // On success the whole buffer counts as sent, since the connection keeps it until it is
    // written.
    if (!error) {
        bytes = buffer->size();
    }
    return error;
}

// Deleting a list drops only this side's references; the connection may still hold buffers it has
// not written.
void PacketSender::releaseLists(std::unordered_map<Player*, bufferList*>& map) {
    for (auto& entry : map) {
        delete entry.second;
    }
    map.clear();
}

// --- completion of one send attempt ------------------------------------------

void PacketSender::sendCompleted(const boost::system::error_code& error, std::size_t) {
    // Only logs; the byte count was already recorded by the caller.
    if (error) {
        DebugPrint("Error while sending: %s (%i)\n", error.message().c_str(), error.value());
    }
}

// One send attempt: one package, and the bytes it reported (0 when it failed).
void PacketSender::countSend(LogChannel channel, std::size_t bytes) {
    Logger* log = Logger::getInstance();
    Logger::add(log->bytes, channel, bytes);
    Logger::add(log->packages, channel, 1);
}

// UDP and TCP completions differ only in the channel counted.
void PacketSender::sendCompletedUDP(const boost::system::error_code& error, std::size_t bytes) {
    countSend(UDP_SENT, bytes);
    sendCompleted(error, bytes);
}

void PacketSender::sendCompletedTCP(const boost::system::error_code& error, std::size_t bytes) {
    countSend(TCP_SENT, bytes);
    sendCompleted(error, bytes);
}

void PacketSender::broadcastCompleted(const boost::system::error_code& error, std::size_t,
                                      BroadcastBuffer* shared) {
    if (error) {
        DebugPrint("Error while broadcasting: %s (%i)\n", error.message().c_str(), error.value());
    }
    // The last attempt for a broadcast buffer frees this side's reference to it.
    if (--shared->remaining == 0) {
        shared->buffer.reset();
    }
}

void PacketSender::broadcastCompletedUDP(const boost::system::error_code& error, std::size_t bytes,
                                         BroadcastBuffer* shared) {
    countSend(UDP_SENT, bytes);
    broadcastCompleted(error, bytes, shared);
}

void PacketSender::broadcastCompletedTCP(const boost::system::error_code& error, std::size_t bytes,
                                         BroadcastBuffer* shared) {
    countSend(TCP_SENT, bytes);
    broadcastCompleted(error, bytes, shared);
}
