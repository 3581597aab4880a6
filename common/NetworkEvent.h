#pragma once

#include "MessageTypes.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

class TcpConnection;

enum NetworkEventKind {
    MESSAGE = 0,           // a parsed message
    NEW_CONNECTION = 1,    // a TCP connection was accepted
    CLOSED_CONNECTION = 2, // a TCP connection was closed
};

// One received event, handed from the I/O thread to the game thread.
// Always held through shared pointers; owns its message and endpoint.
class NetworkEvent {
public:
    NetworkEvent() = default;
    ~NetworkEvent();
    NetworkEvent(const NetworkEvent&) = delete;
    NetworkEvent& operator=(const NetworkEvent&) = delete;

    uint16_t qport = 0; // prefix of the datagram that carried a ClientUpdate
    NetworkEventKind kind = MESSAGE;
    MessageTypes::MessageType messageType = static_cast<MessageTypes::MessageType>(0);
    google::protobuf::Message* message = nullptr;       // owned; MESSAGE events only
    boost::asio::ip::udp::endpoint* endpoint = nullptr; // owned; ClientUpdate by UDP only
    TcpConnection* socket = nullptr; // not owned; connection events only
};

using NetworkEventPtr = std::shared_ptr<NetworkEvent>;
