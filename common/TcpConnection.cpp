/*
 * Gives each connection an ordered output queue and an open, closing or closed state, both shared
 * under one mutex. The game thread fills the queue through send(), and the I/O thread drains it
 * with chained gather writes. send() appends a frame and posts writeNext only when no chain is
 * running, which the `writing` flag tracks. writeNext hands up to 64 front frames to async_write,
 * and handleWrite pops those same frames and calls writeNext again until the queue is empty or the
 * state leaves open. Closes asked for from other threads are posted, so the socket itself is only
 * closed on the I/O thread.
 */
#include "TcpConnection.h"

#include "Debug.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <vector>

namespace {
// Frames handed to the kernel in one gather write at most.
constexpr std::size_t maxBuffersPerWrite = 64;
} // namespace

TcpConnection::Ptr TcpConnection::create(boost::asio::io_service& ioService) {
    return Ptr(new TcpConnection(ioService));
}

TcpConnection::TcpConnection(boost::asio::io_service& ioService)
    : ioService(ioService), socket_(ioService) {}

boost::system::error_code TcpConnection::send(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    if (state != State::open) {
        return boost::asio::error::bad_descriptor;
    }
    if (!bytes || bytes->empty()) {
        return {};
    }
    // Example: with 1,048,000 bytes pending, a 1,000-byte frame makes 1,049,000, which is more
    // than 1,048,576, so the frame is refused. The state becomes closing at once, so later sends
    // fail with bad_descriptor, and the close itself is posted to the I/O thread.
    if (pendingSize + bytes->size() > maxPendingBytes) {
        DebugPrint("Client %s too slow: %zu bytes pending, disconnecting\n",
                   remoteAddress_.to_string().c_str(), pendingSize);
        state = State::closing;
        auto self = shared_from_this();
        boost::asio::post(ioService, [self] { self->close(); });
        return boost::asio::error::no_buffer_space;
    }
    pending.push_back(bytes);
    pendingSize += bytes->size();
    // Only the send that finds no chain running starts one, so at most one async_write is in
    // flight and frames leave in queue order. Later sends only enqueue, and the running chain
    // picks them up.
    if (!writing) {
        writing = true;
        auto self = shared_from_this();
        boost::asio::post(ioService, [self] { self->writeNext(); });
    }
    return {};
}

boost::system::error_code TcpConnection::captureRemoteAddress() {
    boost::system::error_code error;
    boost::asio::ip::tcp::endpoint peer = socket_.remote_endpoint(error);
    if (error) {
        return error;
    }
    boost::asio::ip::address address = peer.address();
    std::lock_guard<std::mutex> lock(mutex);
    // An address that is neither IPv4 nor IPv4-mapped IPv6 leaves remoteAddress_ unchanged and
    // still reports success.
    if (address.is_v4()) {
        remoteAddress_ = address.to_v4();
    } else if (address.to_v6().is_v4_mapped()) {
        remoteAddress_ = address.to_v6().to_v4();
    }
    return {};
}

boost::asio::ip::address_v4 TcpConnection::remoteAddress() const {
    std::lock_guard<std::mutex> lock(mutex);
    return remoteAddress_;
}

void TcpConnection::close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = State::closed;
        // Queued frames are dropped here, but any batch already in flight keeps its own references
        // to its bytes.
        pending.clear();
        pendingSize = 0;
    }
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void TcpConnection::requestClose() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != State::open) {
            return;
        }
        state = State::closing;
    }
    auto self = shared_from_this();
    boost::asio::post(ioService, [self] { self->close(); });
}

bool TcpConnection::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state == State::open;
}

std::size_t TcpConnection::pendingBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return pendingSize;
}

void TcpConnection::writeNext() {
    // The handler owns its own references so the bytes outlive a close that
    // clears `pending` while the write is in flight.
    auto batch = std::make_shared<std::vector<Bytes>>();
    std::vector<boost::asio::const_buffer> buffers;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // `writing` is cleared under the same lock that send() takes. A racing send therefore
        // either enqueued before this check and gets written, or sees `writing` false and starts a
        // new chain.
        if (state != State::open || pending.empty()) {
            writing = false;
            return;
        }
        // Example: 100 pending frames go out as a write of 64 followed by one of 36.
        for (std::size_t i = 0; i < pending.size() && i < maxBuffersPerWrite; ++i) {
            batch->push_back(pending[i]);
            buffers.emplace_back(pending[i]->data(), pending[i]->size());
        }
    }
    auto self = shared_from_this();
    boost::asio::async_write(socket_, buffers,
                             [self, batch](const boost::system::error_code& error, std::size_t) {
                                 // The frame count of the batch is passed rather than the byte
                                 // count: on success async_write has written every buffer, so that
                                 // many frames can be popped.
                                 self->handleWrite(error, batch->size());
                             });
}

void TcpConnection::handleWrite(const boost::system::error_code& error,
                                std::size_t buffersWritten) {
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A close has already emptied `pending`, so nothing may be popped here, and the chain
        // stops.
        if (state != State::open) {
            writing = false;
            return;
        }
        if (error) {
            writing = false;
            failed = true;
            if (!writeErrorShown) {
                writeErrorShown = true;
                DebugPrint("Error while sending: %s (%i)\n", error.message().c_str(),
                           error.value());
            }
        } else {
            // The written frames are still at the front, because send() only appends at the back.
            for (std::size_t i = 0; i < buffersWritten; ++i) {
                pendingSize -= pending.front()->size();
                pending.pop_front();
            }
        }
    }
    if (failed) {
        // The outstanding read then fails too, and the reader reports the close.
        close();
        return;
    }
    writeNext();
}
