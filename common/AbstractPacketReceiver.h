#pragma once

#include "NetworkEvent.h"
#include "Object.pb.h"
#include "TcpConnection.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The receiving half of the network layer. On the I/O thread it keeps one read
// outstanding on the UDP socket and on every TCP connection it is given, splits
// what arrives into frames and queues the parsed events on two lists (TCP side,
// UDP side). Once per tick the game thread drains the lists and each event is
// dispatched to one virtual operation, so received messages never touch the
// world on the I/O thread.
//
// Per TCP connection a subclass sees exactly one NEW_CONNECTION, then the
// connection's messages in stream order, then at most one CLOSED_CONNECTION,
// after which the receiver never touches the connection again.
class AbstractPacketReceiver {
public:
    using EventList = std::vector<NetworkEventPtr>;

    static constexpr std::size_t udpBufferSize = 2048;
    // Largest frame the 16-bit length field can describe; a longer incomplete
    // tail cannot belong to a valid stream.
    static constexpr std::size_t maxFrameSize = 65537;

    explicit AbstractPacketReceiver(boost::asio::io_service* ioService);
    AbstractPacketReceiver(const AbstractPacketReceiver&) = delete;
    AbstractPacketReceiver& operator=(const AbstractPacketReceiver&) = delete;

    // I/O thread: completion of a read on a TCP connection.
    virtual void handleTCPReceive(const boost::system::error_code& error, char* buffer,
                                  unsigned size, TcpConnection* socket);
    // I/O thread: closes a connection, reports it and queues CLOSED_CONNECTION.
    virtual void handleTCPError(const boost::system::error_code& error, TcpConnection* socket);
    // I/O thread: completion of a datagram read.
    virtual void handleUDPReceive(const boost::system::error_code& error, char* buffer,
                                  unsigned size, boost::asio::ip::udp::socket* socket);
    // Game thread: routes one event by its kind and message type.
    virtual bool dispatchEvent(NetworkEventPtr event);
    virtual bool dispatchLogout();
    virtual bool dispatchNewConnection(TcpConnection* socket);
    virtual bool dispatchClosedConnection(TcpConnection* socket);
    virtual bool dispatchWelcome(Ombrix::Welcome* message);
    virtual bool dispatchObjectInfo(Ombrix::ObjectInfo* message);
    virtual bool dispatchObjectUpdate(Ombrix::ObjectUpdate* message);
    virtual bool dispatchObjectDestroy(Ombrix::ObjectDestroy* message);
    virtual bool dispatchClientUpdate(Ombrix::ClientUpdate* message, unsigned qport,
                                      boost::asio::ip::udp::endpoint sender);

    // Starts one read of at most 2048 bytes on the connection (I/O thread, or
    // before the I/O thread runs).
    void asyncReceive(TcpConnection* socket);
    // Starts one datagram read on the UDP socket.
    void asyncReceive(boost::asio::ip::udp::socket* socket);

    // Any thread: append an event and count it as received.
    void addTCPNetworkEvent(NetworkEventPtr event);
    void addUDPNetworkEvent(NetworkEventPtr event);

    // Game thread: dispatch and clear the list, oldest event first.
    void getTCPPackets();
    void getUDPPackets();

    boost::asio::ip::udp::socket* getUDPSocket() { return &udpSocket; }

protected:
    // Destroyed only as the concrete receiver, never through this base.
    ~AbstractPacketReceiver();

    // Dispatches every event of `list` under `mutex` until one dispatch
    // returns false, then clears the list (the rest is dropped).
    template <class List> void getPackets(List& list, std::mutex& mutex);

    boost::asio::io_service* ioService;
    boost::asio::ip::udp::socket udpSocket;
    boost::asio::ip::udp::endpoint udpSenderEndpoint; // sender of the last datagram read
    std::array<char, udpBufferSize> udpBuffer;
    // I/O thread only: per connection, the incomplete frame read so far; an
    // entry exists only while that tail is non-empty.
    std::unordered_map<TcpConnection*, std::string> leftovers;
    EventList udpEvents;
    EventList tcpEvents;
    std::mutex udpEventsMutex;
    std::mutex tcpEventsMutex;

private:
    // True when the stream's tail can never become a frame: the connection is
    // then closed instead of buffering its bytes forever.
    bool streamIsBroken(TcpConnection* socket, const std::string& tail);
};
