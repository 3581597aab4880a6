/*
 * Reads bytes from TCP connections and one UDP socket on the I/O thread, turns them into network
 * events and appends them to two lists, each guarded by its own mutex. The game thread later
 * drains each list, and dispatchEvent routes every event to a virtual handler whose base version
 * accepts it and does nothing. On TCP, an incomplete frame is carried to the next read in
 * `leftovers`, keyed by connection, and a connection whose tail can never complete is closed. Each
 * read completion starts the next read itself. A UDP datagram begins with a two-byte little-endian
 * qport ahead of its frames.
 */
#include "AbstractPacketReceiver.h"

#include "Debug.h"
#include "Logger.h"
#include "MessageSerializer.h"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <cstdio>
#include <utility>

namespace {

// Bytes from the network shown on the operator's terminal: printable ASCII as
// is, everything else (and the backslash) escaped.
std::string printable(const std::string& bytes) {
    // The reserve covers the case where every byte is printable; an escaped byte grows to four
    // characters, so 0x0a becomes \x0a.
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            // Five bytes hold the four characters of one escape plus the terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

} // namespace

// The sender endpoint starts as the any-address with port 0 and is overwritten by every datagram
// read.
AbstractPacketReceiver::AbstractPacketReceiver(boost::asio::io_service* ioService)
    : ioService(ioService), udpSocket(*ioService),
      udpSenderEndpoint(boost::asio::ip::address_v4::any(), 0) {}

AbstractPacketReceiver::~AbstractPacketReceiver() = default;

void AbstractPacketReceiver::asyncReceive(TcpConnection* socket) {
    // The handler shares ownership, so the connection and its buffer outlive the read.
    TcpConnection::Ptr connection = socket->shared_from_this();
    socket->socket().async_read_some(
        boost::asio::buffer(socket->readBuffer(), TcpConnection::readBufferSize),
        [this, connection](const boost::system::error_code& error, std::size_t size) {
            handleTCPReceive(error, connection->readBuffer(), static_cast<unsigned>(size),
                             connection.get());
        });
}

// The shared udpBuffer and udpSenderEndpoint allow only one datagram read to be outstanding at a
// time.
void AbstractPacketReceiver::asyncReceive(boost::asio::ip::udp::socket* socket) {
    socket->async_receive_from(
        boost::asio::buffer(udpBuffer), udpSenderEndpoint,
        [this, socket](const boost::system::error_code& error, std::size_t size) {
            handleUDPReceive(error, udpBuffer.data(), static_cast<unsigned>(size), socket);
        });
}

void AbstractPacketReceiver::handleTCPReceive(const boost::system::error_code& error, char* buffer,
                                              unsigned size, TcpConnection* socket) {
    Logger* log = Logger::getInstance();
    // Counted before the error check, so failed reads are counted as packets too.
    Logger::add(log->packages, TCP_RECEIVED, 1);
    Logger::add(log->bytes, TCP_RECEIVED, size);
    if (error) {
        handleTCPError(error, socket);
        return;
    }

    // Moving the tail out and erasing the entry keeps the rule that an entry exists only for a
    // non-empty tail.
    std::string tail;
    auto entry = leftovers.find(socket);
    if (entry != leftovers.end()) {
        tail = std::move(entry->second);
        leftovers.erase(entry);
    }
    // Events are queued before the broken-stream check, so whole frames ahead of a bad tail are
    // still delivered and come before CLOSED_CONNECTION.
    for (NetworkEventPtr& event : MessageSerializer::deserializeMessageArray(buffer, size, &tail)) {
        addTCPNetworkEvent(event);
    }
    // A broken stream gets no new read, so no further completion arrives for that connection.
    if (streamIsBroken(socket, tail)) {
        handleTCPError(boost::system::errc::make_error_code(boost::system::errc::protocol_error),
                       socket);
        return;
    }
    if (!tail.empty()) {
        leftovers.emplace(socket, std::move(tail));
    }
    // A new read starts only after a successful, intact read; both error paths return without
    // reading again.
    asyncReceive(socket);
}

bool AbstractPacketReceiver::streamIsBroken(TcpConnection* socket, const std::string& tail) {
    if (MessageSerializer::isStuck(tail)) {
        DebugPrint("TCP connection from %s sent a frame length of 0, closing it\n",
                   socket->remoteAddress().to_string().c_str());
        return true;
    }
    // A tail of 65537 bytes or more closes the connection, while 65536 bytes are still kept.
    if (tail.size() >= maxFrameSize) {
        DebugPrint("TCP connection from %s holds %zu bytes without a whole frame, closing it\n",
                   socket->remoteAddress().to_string().c_str(), tail.size());
        return true;
    }
    return false;
}

void AbstractPacketReceiver::handleTCPError(const boost::system::error_code& error,
                                            TcpConnection* socket) {
    // The saved tail is dropped so that a later connection at the same address, which would share
    // the map key, does not inherit stale bytes. CLOSED_CONNECTION is queued last, after that
    // connection's messages in the TCP list.
    socket->close();
    DebugPrint("TCP connection CLOSED err:%s\n", error.message().c_str());
    leftovers.erase(socket);

    auto event = std::make_shared<NetworkEvent>();
    event->kind = CLOSED_CONNECTION;
    event->socket = socket;
    addTCPNetworkEvent(event);
}

void AbstractPacketReceiver::handleUDPReceive(const boost::system::error_code& error, char* buffer,
                                              unsigned size, boost::asio::ip::udp::socket* socket) {
    Logger* log = Logger::getInstance();
    Logger::add(log->packages, UDP_RECEIVED, 1);
    Logger::add(log->bytes, UDP_RECEIVED, size);
    if (error) {
        DebugPrint("Error in handleUDPReceive: %s (%d)\n", error.message().c_str(), error.value());
        // A closed socket ends reception; any other failure concerns one datagram.
        if (error != boost::asio::error::operation_aborted && socket->is_open()) {
            asyncReceive(socket);
        }
        return;
    }
    // A datagram too short to hold the qport is dropped without a message, and reading goes on.
    if (size < 2) {
        asyncReceive(socket);
        return;
    }

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    // Little-endian: the bytes 0x05 and 0x01 give 0x0105, which is 261.
    uint16_t qport = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    std::string tail;
    // A datagram stands alone, so an incomplete tail is only reported here and then discarded,
    // never carried to the next datagram.
    std::vector<NetworkEventPtr> events =
        MessageSerializer::deserializeMessageArray(buffer + 2, size - 2, &tail);
    if (!tail.empty()) {
        DebugPrint("Error has leftovers after UDP %d of %d - %s\n", static_cast<int>(tail.size()),
                   static_cast<int>(size - 2), printable(tail).c_str());
    }
    for (NetworkEventPtr& event : events) {
        if (event->messageType == MessageTypes::CLIENT_UPDATE) {
            // Only CLIENT_UPDATE events get the qport and a copy of the sender endpoint, because
            // the next read overwrites udpSenderEndpoint.
            event->qport = qport;
            event->endpoint = new boost::asio::ip::udp::endpoint(udpSenderEndpoint);
        }
        addUDPNetworkEvent(event);
    }
    // The next read starts only after parsing, so udpBuffer and udpSenderEndpoint are not
    // overwritten while still in use.
    asyncReceive(socket);
}

void AbstractPacketReceiver::addTCPNetworkEvent(NetworkEventPtr event) {
    Logger::add(Logger::getInstance()->messages, TCP_RECEIVED, 1);
    // The lock keeps appends from the I/O thread from racing the game thread's drain.
    std::lock_guard<std::mutex> lock(tcpEventsMutex);
    tcpEvents.push_back(std::move(event));
}

void AbstractPacketReceiver::addUDPNetworkEvent(NetworkEventPtr event) {
    Logger::add(Logger::getInstance()->messages, UDP_RECEIVED, 1);
    std::lock_guard<std::mutex> lock(udpEventsMutex);
    udpEvents.push_back(std::move(event));
}

void AbstractPacketReceiver::getTCPPackets() {
    getPackets(tcpEvents, tcpEventsMutex);
}

void AbstractPacketReceiver::getUDPPackets() {
    getPackets(udpEvents, udpEventsMutex);
}

// The mutex is held through every dispatch, so a handler must not add to the same list (std::mutex
// is not recursive), and the I/O thread waits on appends until the drain and clear finish.
template <class List> void AbstractPacketReceiver::getPackets(List& list, std::mutex& mutex) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const NetworkEventPtr& event : list) {
        if (!dispatchEvent(event)) {
            break;
        }
    }
    list.clear();
}

bool AbstractPacketReceiver::dispatchEvent(NetworkEventPtr event) {
    // An unknown kind returns false, which stops getPackets and drops the rest of that list.
    switch (event->kind) {
    case NEW_CONNECTION:
        return dispatchNewConnection(event->socket);
    case CLOSED_CONNECTION:
        return dispatchClosedConnection(event->socket);
    case MESSAGE:
        break;
    default:
        return false;
    }
    // An unrecognised message type falls out of the switch and returns false, with the same
    // effect.
    switch (event->messageType) {
    case MessageTypes::OBJECT_INFO:
        return dispatchObjectInfo(static_cast<Ombrix::ObjectInfo*>(event->message));
    case MessageTypes::OBJECT_UPDATE:
        return dispatchObjectUpdate(static_cast<Ombrix::ObjectUpdate*>(event->message));
    case MessageTypes::OBJECT_DESTROY:
        return dispatchObjectDestroy(static_cast<Ombrix::ObjectDestroy*>(event->message));
    case MessageTypes::WELCOME:
        return dispatchWelcome(static_cast<Ombrix::Welcome*>(event->message));
    case MessageTypes::CLIENT_UPDATE:
        // Over TCP an update has no sender endpoint, so it cannot name a player: drop it.
        if (event->endpoint == nullptr) {
            return true;
        }
        return dispatchClientUpdate(static_cast<Ombrix::ClientUpdate*>(event->message),
                                    event->qport, *event->endpoint);
    }
    return false;
}

// The base handlers all return true, so a subclass that overrides only some of them still has
// every list drained completely.
bool AbstractPacketReceiver::dispatchLogout() {
    return true;
}

bool AbstractPacketReceiver::dispatchNewConnection(TcpConnection*) {
    return true;
}

bool AbstractPacketReceiver::dispatchClosedConnection(TcpConnection*) {
    return true;
}

bool AbstractPacketReceiver::dispatchWelcome(Ombrix::Welcome*) {
    return true;
}

bool AbstractPacketReceiver::dispatchObjectInfo(Ombrix::ObjectInfo*) {
    return true;
}

bool AbstractPacketReceiver::dispatchObjectUpdate(Ombrix::ObjectUpdate*) {
    return true;
}

bool AbstractPacketReceiver::dispatchObjectDestroy(Ombrix::ObjectDestroy*) {
    return true;
}

bool AbstractPacketReceiver::dispatchClientUpdate(Ombrix::ClientUpdate*, unsigned,
                                                  boost::asio::ip::udp::endpoint) {
    return true;
}
