/*
 * A client that runs a Boost.Asio io_service on its own thread and talks to a server over TCP and
 * UDP. Incoming bytes are decoded into frames by MessageSerializer and appended to a mutex-guarded
 * list of Received entries. Callers wait on that list with timeouts through one condition
 * variable, which is signalled on new messages and on stream close. Every socket operation runs on
 * the I/O thread via onIoThread, while the public query methods only take the mutex. Client
 * updates go out as UDP datagrams prefixed with the qport from the first Welcome received.
 */
#include "HeadlessClient.h"

#include "MessageSerializer.h"
#include "NetworkEvent.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <future>

HeadlessClient::HeadlessClient() : HeadlessClient(Options()) {}

// The work guard stops ioService.run() from returning while no work is pending, so the thread
// started here stays alive for later posted tasks until the destructor releases the guard.
HeadlessClient::HeadlessClient(Options options)
    : options(std::move(options)), work(boost::asio::make_work_guard(ioService)),
      tcpSocket(ioService) {
    ioThread = std::thread([this] { ioService.run(); });
}

// disconnect runs first because it posts to the I/O thread and waits for the result. Once
// ioService is stopped, a posted task would never run and that wait would never end. Resetting the
// guard and stopping the service then let run() return, so join completes.
HeadlessClient::~HeadlessClient() {
    disconnect();
    work.reset();
    ioService.stop();
    ioThread.join();
}

// Runs the task on the I/O thread and blocks until it has a result. If the caller is already on
// that thread, the task is called directly, because posting and then waiting there would block the
// only thread able to run it. The captured references stay valid because the caller waits until
// set_value.
boost::system::error_code
HeadlessClient::onIoThread(std::function<boost::system::error_code()> task) {
    if (std::this_thread::get_id() == ioThread.get_id()) {
        return task();
    }
    std::promise<boost::system::error_code> result;
    boost::asio::post(ioService, [&result, &task] { result.set_value(task()); });
    return result.get_future().get();
}

// The wait still completes first; only then is a non-zero error turned into a system_error tagged
// with what.
void HeadlessClient::onIoThreadOrThrow(const char* what,
                                       std::function<boost::system::error_code()> task) {
    boost::system::error_code error = onIoThread(std::move(task));
    if (error) {
        throw boost::system::system_error(error, what);
    }
}

// Resolves IPv4 only and uses the first result. Each step returns its error at once and skips the
// rest. The UDP peer is the server's address with the same port number as the TCP connection.
void HeadlessClient::connect(const std::string& host, unsigned short port) {
    onIoThreadOrThrow("HeadlessClient::connect", [&]() -> boost::system::error_code {
        namespace ip = boost::asio::ip;
        boost::system::error_code ec;
        ip::tcp::resolver resolver(ioService);
        auto results = resolver.resolve(ip::tcp::v4(), host, std::to_string(port), ec);
        if (ec) {
            return ec;
        }
        ip::tcp::endpoint server = results.begin()->endpoint();
        tcpSocket.open(ip::tcp::v4(), ec);
        if (ec) {
            return ec;
        }
        // Port 0 lets the system choose the local port; only the address is fixed.
        if (!options.tcpLocalAddress.empty()) {
            ip::address_v4 local = ip::make_address_v4(options.tcpLocalAddress, ec);
            if (ec || tcpSocket.bind(ip::tcp::endpoint(local, 0), ec)) {
                return ec;
            }
        }
        // A size of 0 or less keeps the system default receive buffer.
        if (options.tcpReceiveBuffer > 0 &&
            tcpSocket.set_option(
                boost::asio::socket_base::receive_buffer_size(options.tcpReceiveBuffer), ec)) {
            return ec;
        }
        if (tcpSocket.connect(server, ec)) {
            return ec;
        }
        serverUdp = ip::udp::endpoint(server.address(), port);
        {
            // tcpLocal and streamClosed are read from other threads, so they are written under the
            // mutex. streamClosed is reset so that waiters on this connection do not see an
            // earlier close.
            std::lock_guard<std::mutex> lock(mutex);
            tcpLocal = tcpSocket.local_endpoint(ec);
            streamClosed = false;
        }
        ec = openUdp();
        if (ec) {
            return ec;
        }
        // readingTcp records that the receive loop has started, so startReadingTcp will not start
        // a second one.
        if (options.readTcp) {
            readingTcp = true;
            readTcp();
        }
        return {};
    });
}

// Sets only the UDP peer and socket; the TCP side is left as it was.
void HeadlessClient::connectUdpOnly(const std::string& host, unsigned short port) {
    onIoThreadOrThrow("HeadlessClient::connectUdpOnly", [&]() -> boost::system::error_code {
        namespace ip = boost::asio::ip;
        boost::system::error_code ec;
        ip::udp::resolver resolver(ioService);
        auto results = resolver.resolve(ip::udp::v4(), host, std::to_string(port), ec);
        if (ec) {
            return ec;
        }
        serverUdp = results.begin()->endpoint();
        return openUdp();
    });
}

// Builds and binds the replacement socket completely before touching the current one, so a failure
// returns with the previous socket still in place. It runs only on the I/O thread, reached through
// connect, connectUdpOnly and reopenUdp.
boost::system::error_code HeadlessClient::openUdp() {
    namespace ip = boost::asio::ip;
    boost::system::error_code ec;
    ip::address_v4 local = ip::make_address_v4(options.udpLocalAddress, ec);
    if (ec) {
        return ec;
    }
    auto socket = std::make_shared<ip::udp::socket>(ioService);
    // Port 0 again, so each call, reopenUdp included, gets a fresh ephemeral local port.
    if (socket->open(ip::udp::v4(), ec) || socket->bind(ip::udp::endpoint(local, 0), ec)) {
        return ec;
    }
    ip::udp::endpoint bound = socket->local_endpoint(ec);
    if (ec) {
        return ec;
    }
    // Closing the old socket aborts its pending receive, and that ends the old socket's read loop.
    if (udpSocket) {
        boost::system::error_code ignored;
        udpSocket->close(ignored);
    }
    udpSocket = socket;
    {
        std::lock_guard<std::mutex> lock(mutex);
        udpLocal = bound;
    }
    // The receive handler captures the shared_ptr, which keeps this socket alive while a receive
    // is pending, even after udpSocket moves on to another socket.
    readUdp(socket);
    return {};
}

void HeadlessClient::reopenUdp() {
    onIoThreadOrThrow("HeadlessClient::reopenUdp", [this] { return openUdp(); });
}

// Close errors are ignored, and udpSocket is null after the first call, so later calls only mark
// the stream closed again. Marking it closed wakes any waitForTcpClosed caller.
void HeadlessClient::disconnect() {
    onIoThread([this]() -> boost::system::error_code {
        boost::system::error_code ignored;
        tcpSocket.close(ignored);
        if (udpSocket) {
            udpSocket->close(ignored);
            udpSocket.reset();
        }
        markStreamClosed();
        return {};
    });
}

// Starts the TCP loop later for clients configured with readTcp off. It does nothing if the loop
// is already running or the socket is not open.
void HeadlessClient::startReadingTcp() {
    onIoThread([this]() -> boost::system::error_code {
        if (!readingTcp && tcpSocket.is_open()) {
            readingTcp = true;
            readTcp();
        }
        return {};
    });
}

std::size_t HeadlessClient::tcpBytesReceived() const {
    std::lock_guard<std::mutex> lock(mutex);
    return tcpBytes;
}

// One read is pending at a time, and each completion arms the next, so the loop ends only through
// the error path or the stuck path. tcpLeftovers carries an incomplete frame from one read into
// the next and is touched only on the I/O thread.
void HeadlessClient::readTcp() {
    tcpSocket.async_read_some(boost::asio::buffer(tcpBuffer),
                              [this](const boost::system::error_code& error, std::size_t size) {
                                  if (error) {
                                      markStreamClosed();
                                      return;
                                  }
                                  {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      tcpBytes += size;
                                  }
                                  store(tcpBuffer.data(), size, &tcpLeftovers, Transport::tcp);
                                  // Once isStuck reports that the buffered leftovers cannot form a
                                  // frame, the connection is closed rather than buffering more.
                                  if (MessageSerializer::isStuck(tcpLeftovers)) {
                                      boost::system::error_code ignored;
                                      tcpSocket.close(ignored);
                                      markStreamClosed();
                                      return;
                                  }
                                  readTcp();
                              });
}

void HeadlessClient::markStreamClosed() {
    std::lock_guard<std::mutex> lock(mutex);
    streamClosed = true;
    changed.notify_all();
}

// Rearms after any error except an abort or a closed socket, so one failed receive does not end
// reception. When openUdp or disconnect closes the socket, the loop stops.
void HeadlessClient::readUdp(const std::shared_ptr<boost::asio::ip::udp::socket>& socket) {
    socket->async_receive_from(
        boost::asio::buffer(udpBuffer), udpSender,
        [this, socket](const boost::system::error_code& error, std::size_t size) {
            if (error == boost::asio::error::operation_aborted || !socket->is_open()) {
                return;
            }
            if (!error) {
                // Server datagrams carry whole frames only; a tail is dropped.
                std::string tail;
                store(udpBuffer.data(), size, &tail, Transport::udp);
            }
            readUdp(socket);
        });
}

// Decodes outside the lock, then appends every event with one timestamp taken before decoding.
// Waiters are notified only if something was decoded. The first Welcome is also copied into
// firstWelcome; later ones are stored in the list but never replace it.
void HeadlessClient::store(const char* data, std::size_t size, std::string* leftovers,
                           Transport transport) {
    auto now = std::chrono::steady_clock::now();
    std::vector<NetworkEventPtr> events =
        MessageSerializer::deserializeMessageArray(data, static_cast<uint32_t>(size), leftovers);
    std::lock_guard<std::mutex> lock(mutex);
    for (NetworkEventPtr& event : events) {
        // The shared_ptr takes ownership of the message, and the event's raw pointer is cleared,
        // so the Received entry now controls the message's lifetime.
        std::shared_ptr<const google::protobuf::Message> message(event->message);
        event->message = nullptr;
        if (event->messageType == MessageTypes::WELCOME && !firstWelcome) {
            firstWelcome = static_cast<const Ombrix::Welcome&>(*message);
        }
        received.push_back(Received{event->messageType, message, transport, now});
    }
    if (!events.empty()) {
        changed.notify_all();
    }
}

// Returns true at once if a Welcome has already arrived, and false if the timeout passes first.
bool HeadlessClient::waitForWelcome(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return firstWelcome.has_value(); });
}

std::optional<Ombrix::Welcome> HeadlessClient::welcome() const {
    std::lock_guard<std::mutex> lock(mutex);
    return firstWelcome;
}

// Rescans the whole list on each wake-up, so messages that arrived before the call also count.
// Returns the oldest match without removing it, or nothing on timeout.
std::optional<HeadlessClient::Received> HeadlessClient::waitFor(const Match& match,
                                                                std::chrono::milliseconds timeout) {
    std::optional<Received> found;
    auto search = [&] {
        for (const Received& message : received) {
            if (match(message)) {
                found = message;
                return true;
            }
        }
        return false;
    };
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, timeout, search);
    return found;
}

std::optional<HeadlessClient::Received>
HeadlessClient::waitForMessage(MessageTypes::MessageType type, std::chrono::milliseconds timeout) {
    return waitFor([type](const Received& message) { return message.type == type; }, timeout);
}

// Recounts from scratch on each wake-up and returns the last count, which is below count when the
// timeout expires first.
std::size_t HeadlessClient::waitForCount(const Match& match, std::size_t count,
                                         std::chrono::milliseconds timeout) {
    std::size_t matching = 0;
    auto enough = [&] {
        matching = 0;
        for (const Received& message : received) {
            matching += match(message) ? 1 : 0;
        }
        return matching >= count;
    };
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, timeout, enough);
    return matching;
}

// Returns a copy, so callers can read it without holding the lock.
std::vector<HeadlessClient::Received> HeadlessClient::messages() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

std::vector<HeadlessClient::Received>
HeadlessClient::messagesOfType(MessageTypes::MessageType type) const {
    std::vector<Received> result;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Received& message : received) {
        if (message.type == type) {
            result.push_back(message);
        }
    }
    return result;
}

// After this, waitFor and waitForCount see only messages that arrive later.
void HeadlessClient::clearMessages() {
    std::lock_guard<std::mutex> lock(mutex);
    received.clear();
}

// Before any Welcome has arrived, the qport is 0.
boost::system::error_code HeadlessClient::sendClientUpdate(const Ombrix::ClientUpdate& update) {
    std::optional<Ombrix::Welcome> greeting = welcome();
    uint16_t qport = greeting ? static_cast<uint16_t>(greeting->qport()) : 0;
    return sendClientUpdate(update, qport);
}

boost::system::error_code HeadlessClient::sendClientUpdate(const Ombrix::ClientUpdate& update,
                                                           uint16_t qport) {
    return sendDatagram(datagram(qport, MessageSerializer::serializeMessage(update)));
}

// Returns bad_descriptor when no UDP socket exists, for example before a connect or after a
// disconnect.
boost::system::error_code HeadlessClient::sendDatagram(const std::string& bytes) {
    return onIoThread([this, &bytes]() -> boost::system::error_code {
        if (!udpSocket) {
            return boost::asio::error::bad_descriptor;
        }
        boost::system::error_code error;
        udpSocket->send_to(boost::asio::buffer(bytes), serverUdp, 0, error);
        return error;
    });
}

// The write blocks on the I/O thread, so sendTcp returns only after all bytes are written or an
// error occurs.
boost::system::error_code HeadlessClient::sendTcp(const std::string& bytes) {
    return onIoThread([this, &bytes]() -> boost::system::error_code {
        boost::system::error_code error;
        boost::asio::write(tcpSocket, boost::asio::buffer(bytes), error);
        return error;
    });
}

bool HeadlessClient::waitForTcpClosed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return streamClosed; });
}

bool HeadlessClient::tcpClosed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return streamClosed;
}

boost::asio::ip::udp::endpoint HeadlessClient::udpLocalEndpoint() const {
    std::lock_guard<std::mutex> lock(mutex);
    return udpLocal;
}

boost::asio::ip::tcp::endpoint HeadlessClient::tcpLocalEndpoint() const {
    std::lock_guard<std::mutex> lock(mutex);
    return tcpLocal;
}

// Sets the orientation scalar first and the booster bits; all other ClientUpdate fields keep their
// protobuf defaults.
Ombrix::ClientUpdate HeadlessClient::makeClientUpdate(float w, float x, float y, float z,
                                                      uint32_t boostersOn) {
    Ombrix::ClientUpdate update;
    Ombrix::Orientation* orientation = update.mutable_orientation();
    orientation->set_w(w);
    orientation->set_x(x);
    orientation->set_y(y);
    orientation->set_z(z);
    update.set_boosterson(boostersOn);
    return update;
}

// The qport is written low byte first: 0x1234 becomes the bytes 0x34, 0x12, followed by the
// serialized frames.
std::string HeadlessClient::datagram(uint16_t qport, const std::string& frames) {
    std::string bytes;
    bytes.reserve(frames.size() + 2);
    bytes += static_cast<char>(qport & 0xFF);
    bytes += static_cast<char>(qport >> 8);
    bytes += frames;
    return bytes;
}
