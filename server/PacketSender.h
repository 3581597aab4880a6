#pragma once

#include "Logger.h"
#include "Object.pb.h"
#include "SceneGraphType.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Player;

// Every outgoing message leaves through this singleton. Messages are framed at
// once into buffers of about 1000 bytes; sendQueuedMessages() writes them out
// once per tick: per-player UDP, per-player TCP, UDP broadcasts, TCP broadcasts.
class PacketSender {
public:
    using Buffer = std::shared_ptr<std::string>; // whole frames back to back
    using bufferList = std::vector<Buffer>;

    // One buffer shared by every recipient of a broadcast.
    struct BroadcastBuffer {
        int32_t remaining; // sends still to complete
        Buffer buffer;
    };

    static constexpr uint32_t maxBufferSize = 1000;

    static PacketSender* getInstance();

    // Opens the UDP send socket (IPv4, never bound) on the shared service.
    // Throws boost::system::system_error when the socket cannot be opened.
    // Until it has run, every UDP send fails with bad_descriptor (and is
    // reported and counted like any failed send).
    void init(boost::asio::io_service& ioService);

    void queue(Ombrix::ObjectInfo& message, Player& player);    // TCP, stamped
    void queue(Ombrix::ObjectUpdate& message, Player& player);  // UDP, stamped
    void queue(Ombrix::ObjectDestroy& message, Player& player); // TCP
    void queue(Ombrix::Welcome& message, Player& player);       // TCP

    void broadcast(Ombrix::ObjectInfo& message);   // TCP, stamped
    void broadcast(Ombrix::ObjectUpdate& message); // UDP, stamped
    // UDP when `type` is PROJECTILE, TCP for every other value.
    void broadcast(Ombrix::ObjectDestroy& message, SceneGraphType::SceneGraphType type);

    // Writes and releases everything queued since the last flush.
    void sendQueuedMessages();

    // Queues as they stand (read by tests and diagnostics).
    const std::unordered_map<Player*, bufferList*>& pendingUdp() const { return udpBuffers; }
    const std::unordered_map<Player*, bufferList*>& pendingTcp() const { return tcpBuffers; }
    const bufferList& pendingTcpBroadcasts() const { return tcpBroadcasts; }
    const bufferList& pendingUdpBroadcasts() const { return udpBroadcasts; }

    // Appends one frame to `list` without passing `maxSize` (whole frames only).
    static void queueMessage(int type, const google::protobuf::Message& message, bufferList& list,
                             uint32_t maxSize);
    static void appendMessageCopy(int type, const google::protobuf::Message& message,
                                  std::string* buffer);

private:
    PacketSender() = default;
    ~PacketSender();
    PacketSender(const PacketSender&) = delete;
    PacketSender& operator=(const PacketSender&) = delete;

    std::size_t playerCount() const;
    // One datagram through sendSocket; bytes is the count the socket reported.
    boost::system::error_code sendDatagram(const std::string& buffer,
                                           const boost::asio::ip::udp::endpoint& to,
                                           std::size_t& bytes);
    static boost::system::error_code sendStream(Player& player, const Buffer& buffer,
                                                std::size_t& bytes);
    static void releaseLists(std::unordered_map<Player*, bufferList*>& map);

    bufferList* getBufferList(std::unordered_map<Player*, bufferList*>& map, Player* player);
    void messageSent(bool tcp);
    void messageBroadcasted(bool tcp);

    static void countSend(LogChannel channel, std::size_t bytes);
    void sendCompleted(const boost::system::error_code& error, std::size_t bytes);
    void sendCompletedUDP(const boost::system::error_code& error, std::size_t bytes);
    void sendCompletedTCP(const boost::system::error_code& error, std::size_t bytes);
    void broadcastCompleted(const boost::system::error_code& error, std::size_t bytes,
                            BroadcastBuffer* shared);
    void broadcastCompletedUDP(const boost::system::error_code& error, std::size_t bytes,
                               BroadcastBuffer* shared);
    void broadcastCompletedTCP(const boost::system::error_code& error, std::size_t bytes,
                               BroadcastBuffer* shared);

    std::unique_ptr<boost::asio::ip::udp::socket> sendSocket;
    std::unordered_map<Player*, bufferList*> udpBuffers;
    std::unordered_map<Player*, bufferList*> tcpBuffers;
    bufferList tcpBroadcasts;
    bufferList udpBroadcasts;
};
