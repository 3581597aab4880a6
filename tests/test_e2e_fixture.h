/*
 * Shared setup for the end-to-end tests: each test starts the server binary through a
 * ServerProcess on a free port and waits for its listening line before any client connects.
 * HeadlessClients are made through join or datagramSender, which keep them in a vector of unique
 * pointers so the references handed out stay valid as more are added. TearDown destroys every
 * client before the server is stopped. The free predicates sort the messages a client has received
 * by transport and by message type and object id, for use with waitFor, waitForCount and
 * tcpMessages.
 */
#pragma once

// Shared by the end-to-end tests: the real ombrix-server on a free loopback
// port, and headless clients that speak to it.
#include "HeadlessClient.h"
#include "ServerProcess.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Received = HeadlessClient::Received;

// Input bits sent as the last argument of HeadlessClient::makeClientUpdate; the session tests send
// each one on its own.
constexpr uint32_t thrustForward = 0x1;
constexpr uint32_t fire = 0x40000000;

inline bool isTcp(const Received& m) {
    return m.transport == HeadlessClient::Transport::tcp;
}
inline bool isUdp(const Received& m) {
    return m.transport == HeadlessClient::Transport::udp;
}

// Matches only an ObjectInfo for `id` whose object type is 0, the type the tests treat as a player
// ship.
inline bool isPlayerInfo(const Received& m, uint64_t id) {
    return m.type == MessageTypes::OBJECT_INFO && m.as<Ombrix::ObjectInfo>().id() == id &&
           m.as<Ombrix::ObjectInfo>().objecttype() == 0;
}

inline bool isUpdateOf(const Received& m, uint64_t id) {
    return m.type == MessageTypes::OBJECT_UPDATE && m.as<Ombrix::ObjectUpdate>().id() == id;
}

inline bool isDestroyOf(const Received& m, uint64_t id) {
    return m.type == MessageTypes::OBJECT_DESTROY && m.as<Ombrix::ObjectDestroy>().id() == id;
}

// Keeps the TCP messages in arrival order, so tests can index the reliable stream (Welcome first)
// without UDP updates interleaved.
inline std::vector<Received> tcpMessages(const HeadlessClient& client) {
    std::vector<Received> result;
    for (const Received& m : client.messages()) {
        if (isTcp(m)) {
            result.push_back(m);
        }
    }
    return result;
}

class E2eTest : public ::testing::Test {
protected:
    // Clients are destroyed before the server is stopped.
    void TearDown() override {
        clients.clear();
        server.stop();
    }

    // Starts the server on a free port; the options come after --port. With
    // `descriptorLimit` the server runs under that limit of open files.
    void startServer(const std::vector<std::string>& options = {}, int descriptorLimit = 0) {
        // ASSERT_* in a void helper only returns from the helper, so callers continue after a
        // failed start unless the failure is checked.
        port = findFreePort();
        ASSERT_GT(port, 0);
        std::vector<std::string> args = {"--port", std::to_string(port)};
        args.insert(args.end(), options.begin(), options.end());
        // The shell runs `ulimit -n N && exec "$0" "$@"` with the server binary as $0 and the port
        // options as $@. For example, a limit of 64 gives {"-c", "ulimit -n 64 && exec ...",
        // binary, "--port", "<port>", ...}. exec replaces the shell, so the tracked process
        // becomes the server under the lowered limit.
        if (descriptorLimit > 0) {
            args.insert(args.begin(),
                        {"-c",
                         "ulimit -n " + std::to_string(descriptorLimit) + " && exec \"$0\" \"$@\"",
                         testpaths::serverBinary()});
            ASSERT_TRUE(server.start(args, "/bin/sh"));
        } else {
            ASSERT_TRUE(server.start(args));
        }
        // Requires both transports on the same port and a trailing newline, so only the complete
        // line matches.
        std::string listening =
            "Listening on udp:" + std::to_string(port) + " tcp:" + std::to_string(port) + "\n";
        ASSERT_TRUE(server.waitForOutput(listening)) << server.output();
    }

    // A connected client; `welcomed` waits for its Welcome.
    HeadlessClient& join(HeadlessClient::Options options = {}, bool welcomed = true) {
        // A unique_ptr keeps each client at a fixed address, so the reference returned below
        // survives later push_backs.
        clients.push_back(std::make_unique<HeadlessClient>(options));
        HeadlessClient& client = *clients.back();
        client.connect("127.0.0.1", static_cast<unsigned short>(port));
        // Passing false lets a test inspect a client before or without its Welcome. EXPECT rather
        // than ASSERT is used because this function must still return a reference.
        if (welcomed) {
            EXPECT_TRUE(client.waitForWelcome(3s)) << server.output();
        }
        return client;
    }

    // A client with no TCP connection that sends datagrams from `address`.
    HeadlessClient& datagramSender(const std::string& address) {
        HeadlessClient::Options options;
        options.udpLocalAddress = address;
        clients.push_back(std::make_unique<HeadlessClient>(options));
        clients.back()->connectUdpOnly("127.0.0.1", static_cast<unsigned short>(port));
        return *clients.back();
    }

    // Sends `update` about once per tick for `duration` (each update acts for one tick).
    static void steer(HeadlessClient& client, const Ombrix::ClientUpdate& update,
                      std::chrono::milliseconds duration, int qport = -1) {
        // One update is sent every 30 ms until the deadline, so 700 ms sends about 23 updates. A
        // negative qport uses the client's own.
        auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            if (qport < 0) {
                client.sendClientUpdate(update);
            } else {
                client.sendClientUpdate(update, static_cast<uint16_t>(qport));
            }
            std::this_thread::sleep_for(30ms);
        }
    }

    // The input field is zero, so the update reports a ship with no input bits set.
    static Ombrix::ClientUpdate still() { return HeadlessClient::makeClientUpdate(1, 0, 0, 0, 0); }

    // Precondition: the client has received its Welcome; welcome() is dereferenced unchecked.
    static uint64_t idOf(const HeadlessClient& client) { return client.welcome()->id(); }

    ServerProcess server;
    int port = 0;
    // Owned clients, cleared in TearDown before the server stops.
    std::vector<std::unique_ptr<HeadlessClient>> clients;
};

} // namespace e2e
