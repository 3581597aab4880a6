#pragma once

// INTERFACE DRAFT — the networking work completes this class and its .cpp.
// Fixed now because the packet sender and the scene code depend on it:
//   - identity: a TcpConnection* is a connection's key (player's TCP id,
//     NetworkEvent::socket, receiver leftovers);
//   - send() is the only call the game thread makes for output.

#include <boost/system/error_code.hpp>

#include <memory>
#include <string>

// One accepted TCP connection. All socket operations (reads, writes, close)
// run on the I/O thread; the game thread hands output over with send().
class TcpConnection {
public:
    using Bytes = std::shared_ptr<const std::string>;

    // Game thread. Queues `bytes` to be written after everything queued
    // before; never blocks. Returns an error (bad descriptor) when the
    // connection is already closed, or when its pending output would pass
    // the bound, in which case the connection is closed.
    boost::system::error_code send(const Bytes& bytes);
};
