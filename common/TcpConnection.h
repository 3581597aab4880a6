#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// One accepted TCP connection. All socket operations (reads, writes, close)
// run on the I/O thread; the game thread hands output over with send().
//
// A TcpConnection* is the connection's identity (the player's TCP id,
// NetworkEvent::socket, the receiver's leftovers key). The object is always
// held by a shared_ptr: the receiver keeps the owning reference until the game
// thread releases it, and every pending I/O handler keeps one of its own, so
// a handler never sees freed memory and a send never reaches a descriptor
// that was closed and handed to another connection.
class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    using Bytes = std::shared_ptr<const std::string>;
    using Ptr = std::shared_ptr<TcpConnection>;

    static constexpr std::size_t readBufferSize = 2048;
    // Output queued but not yet written past which a client counts as too slow.
    static constexpr std::size_t maxPendingBytes = 1024 * 1024;

    static Ptr create(boost::asio::io_service& ioService);

    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Game thread. Queues `bytes` to be written after everything queued
    // before; never blocks. Returns bad_descriptor when the connection is
    // already closed (or closing). When the pending output would pass
    // maxPendingBytes the bytes are refused with no_buffer_space and the
    // connection is closed; its reader then reports the close as usual.
    boost::system::error_code send(const Bytes& bytes);

    // I/O thread only: the socket for accepting into and reading from.
    boost::asio::ip::tcp::socket& socket() { return socket_; }
    // I/O thread only: receive buffer, valid while a read is outstanding.
    char* readBuffer() { return readBuffer_.data(); }

    // I/O thread, right after the accept: records the peer address so that no
    // other thread needs to ask the socket. Fails when the peer is already gone.
    boost::system::error_code captureRemoteAddress();
    // Peer IPv4 address as recorded at accept time (any address before that).
    boost::asio::ip::address_v4 remoteAddress() const;

    // I/O thread. Closes the socket; outstanding operations complete with
    // operation_aborted. Idempotent; close errors are ignored.
    void close();

    // Any thread: requests a close on the I/O thread (the reader reports it).
    void requestClose();

    // False once a close was requested or done.
    bool isOpen() const;
    // Bytes accepted by send() and not yet written.
    std::size_t pendingBytes() const;

private:
    enum class State {
        open,    // reading; send() accepts output
        closing, // close requested from another thread, not yet done
        closed,  // socket closed; output is refused
    };

    explicit TcpConnection(boost::asio::io_service& ioService);

    void writeNext();
    void handleWrite(const boost::system::error_code& error, std::size_t buffersWritten);

    boost::asio::io_service& ioService;
    boost::asio::ip::tcp::socket socket_;
    std::array<char, readBufferSize> readBuffer_;

    mutable std::mutex mutex; // guards everything below
    State state = State::open;
    boost::asio::ip::address_v4 remoteAddress_;
    std::deque<Bytes> pending;    // output in order; the front ones may be in flight
    std::size_t pendingSize = 0;  // bytes in `pending`
    bool writing = false;         // a write chain is running on the I/O thread
    bool writeErrorShown = false; // one console line per connection is enough
};
