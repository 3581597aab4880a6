// Hostile and careless clients against the real server: broken frames,
// garbage datagrams, a zero frame length, a client that never reads.
#include "test_e2e_fixture.h"

#include "MessageSerializer.h"

#include <set>

namespace e2e {
namespace {

// Each value is narrowed to one char, so the result may hold zero bytes and high bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int v : values) {
        result += static_cast<char>(v);
    }
    return result;
}

// The search resumes one character after each match, so overlapping matches are counted too.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// One serialized ObjectDestroy for the given id, used as a well-formed frame around bad data.
std::string destroyFrame(uint64_t id) {
    Ombrix::ObjectDestroy message;
    message.set_id(id);
    return MessageSerializer::serializeMessage(message);
}

TEST_F(E2eTest, BrokenFramesAndDatagramsAreReportedAndTheServerGoesOn) {
    startServer();
    HeadlessClient& bystander = join();
    HeadlessClient& rogue = join();
    // The datagrams below are wrapped with the rogue's own qport, taken from its welcome.
    const uint16_t qport = static_cast<uint16_t>(rogue.welcome()->qport());

    struct Case {
        bool tcp;
        std::string payload;
        // An empty line means the case is only sent, and nothing is awaited on the console.
        std::string line; // expected on the console
    } cases[] = {
        {true, bytes({0x03, 0x00, 0x09, 0x08, 0x01}),
         "Unknown message type received (type byte: 0x9) info \n"},
        {true, bytes({0x01, 0x00, 0xc8}),
         "Unknown message type received (type byte: 0xc8) info \n"},
        {true, bytes({0x01, 0x00, 0x03}), "Error in parseing message \n"},
        {true, bytes({0x03, 0x00, 0x02, 0xff, 0xff}), "Error in parseing message \n"},
        // Over TCP a client update has no sender endpoint: dropped quietly.
        {true, MessageSerializer::serializeMessage(HeadlessClient::makeClientUpdate(1, 0, 0, 0, 1)),
         ""},
        {false, "", ""},
        {false, "x", ""},
        {false, HeadlessClient::datagram(qport, ""), ""},
        {false, HeadlessClient::datagram(qport, bytes({0x05, 0x00, 0x03})),
         "Error has leftovers after UDP 3 of 3 - \\x05\\x00\\x03\n"},
        {false, HeadlessClient::datagram(qport, bytes({0x02, 0x00, 0x07, 0x1b})),
         "Unknown message type received (type byte: 0x7) info \n"},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the console line that the case expects.
        SCOPED_TRACE(c.line);
        boost::system::error_code error =
            c.tcp ? rogue.sendTcp(c.payload) : rogue.sendDatagram(c.payload);
        ASSERT_FALSE(error) << error.message();
        if (!c.line.empty()) {
            // Each expected line must appear within three seconds; the full console output is
            // printed on failure.
            EXPECT_TRUE(server.waitForOutput(c.line, 3s)) << server.output();
        }
    }

    // Nobody was dropped: both clients still get what is sent to everybody.
    HeadlessClient& late = join();
    // The late joiner's announcement reaching both earlier clients shows that neither was dropped
    // after the bad input.
    for (HeadlessClient* client : {&bystander, &rogue}) {
        EXPECT_TRUE(
            client->waitFor([&](const Received& m) { return isPlayerInfo(m, idOf(late)); }, 3s));
    }
    EXPECT_EQ(late.welcome()->qport(), 4u);
    EXPECT_EQ(server.output().find("Player Player left"), std::string::npos) << server.output();
    EXPECT_TRUE(server.running());
    std::string out = server.output();
    // Counted over the whole console, so each of the two parse-error cases must log once and
    // nothing else may log that line.
    EXPECT_EQ(occurrences(out, "Error in parseing message \n"), 2u) << out;
    EXPECT_EQ(occurrences(out, "Error in deserializing of message\n"), 5u) << out;
}

TEST_F(E2eTest, ZeroFrameLengthClosesThatConnectionOnly) {
    startServer();
    HeadlessClient& bystander = join();
    HeadlessClient& rogue = join();
    const uint64_t rogueId = idOf(rogue);

    // A zero length between two valid frames, sent in a single write, must close the rogue's
    // connection, remove its player and tell the bystander, while the server goes on welcoming new
    // clients.
    ASSERT_FALSE(rogue.sendTcp(destroyFrame(1) + bytes({0x00, 0x00}) + destroyFrame(2)));
    EXPECT_TRUE(rogue.waitForTcpClosed(3s));
    EXPECT_TRUE(server.waitForOutput("sent a frame length of 0, closing it\n", 3s));
    EXPECT_TRUE(server.waitForOutput("TCP connection CLOSED err:", 3s));
    EXPECT_TRUE(server.waitForOutput("Player Player left\n", 3s));
    EXPECT_TRUE(bystander.waitFor([&](const Received& m) { return isDestroyOf(m, rogueId); }, 3s));

    HeadlessClient& late = join();
    EXPECT_TRUE(late.welcome().has_value());
}

// A client that never reads while others come and go: the game does not wait
// for it, and once it reads it finds every frame whole and in order.
TEST_F(E2eTest, ClientThatNeverReadsDoesNotHoldUpTheOthers) {
    startServer();
    HeadlessClient& active = join();
    HeadlessClient::Options lazyOptions;
    lazyOptions.readTcp = false;
    // A 2 KB receive buffer and no reading let the lazy client's socket fill quickly.
    lazyOptions.tcpReceiveBuffer = 2048;
    HeadlessClient& lazy = join(lazyOptions, false);
    ASSERT_TRUE(active.waitForCount(
        [](const Received& m) { return m.type == MessageTypes::OBJECT_INFO; }, 3, 3s));

    // Each visitor's arrival and departure go to everybody, the lazy one included.
    const int rounds = 20;
    const int perRound = 30;
    std::set<uint64_t> visitors;
    auto slowestWelcome = std::chrono::steady_clock::duration::zero();
    // Twenty rounds of thirty visitors make 600 joins. Each batch goes out of scope at the end of
    // its round, and the test expects one destroy per visitor.
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<HeadlessClient>> batch;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perRound; ++i) {
            batch.push_back(std::make_unique<HeadlessClient>());
            batch.back()->connect("127.0.0.1", static_cast<unsigned short>(port));
        }
        for (auto& visitor : batch) {
            ASSERT_TRUE(visitor->waitForWelcome(3s)) << "round " << round;
            visitors.insert(visitor->welcome()->id());
        }
        slowestWelcome = std::max(slowestWelcome, std::chrono::steady_clock::now() - start);
    }
    // No batch may take two seconds to be welcomed, so the stalled lazy client must not hold up
    // accepting and sending to the others.
    EXPECT_LT(slowestWelcome, 2s);
    const std::size_t churn = visitors.size();
    // All 600 visitors need distinct ids, so that the counts below mean one message per visitor.
    ASSERT_EQ(churn, static_cast<std::size_t>(rounds * perRound));
    auto left = [&](const Received& m) {
        return m.type == MessageTypes::OBJECT_DESTROY &&
               visitors.count(m.as<Ombrix::ObjectDestroy>().id());
    };
    EXPECT_EQ(active.waitForCount(left, churn, 5s), churn);

    lazy.startReadingTcp();
    auto arrived = [&](const Received& m) {
        return m.type == MessageTypes::OBJECT_INFO &&
               visitors.count(m.as<Ombrix::ObjectInfo>().id());
    };
    // Generous: a tiny receive window drains in many small steps.
    EXPECT_EQ(lazy.waitForCount(left, churn, 30s), churn);
    EXPECT_EQ(lazy.waitForCount(arrived, churn, 1s), churn);
    // In arrival order, the welcome must come first and every destroy must follow that visitor's
    // info.
    std::vector<Received> stream = tcpMessages(lazy);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream[0].type, MessageTypes::WELCOME);
    // Every visitor is announced before it is destroyed.
    std::set<uint64_t> announced;
    for (const Received& m : stream) {
        if (arrived(m)) {
            announced.insert(m.as<Ombrix::ObjectInfo>().id());
        } else if (left(m)) {
            EXPECT_TRUE(announced.count(m.as<Ombrix::ObjectDestroy>().id()));
        }
    }
    // Falling behind must neither close the lazy connection nor log a "too slow" line.
    EXPECT_FALSE(lazy.tcpClosed());
    EXPECT_EQ(server.output().find("too slow"), std::string::npos);
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// Out of descriptors, the server stops accepting for a moment, not for good.
TEST_F(E2eTest, RunningOutOfDescriptorsOnlyPausesAccepting) {
    startServer({}, 24);
    std::vector<HeadlessClient*> welcomed;
    HeadlessClient* waiting = nullptr;
    // Clients join, up to 30, until one is not welcomed within 1.5 seconds; that client is left
    // waiting while the server cannot accept.
    for (int i = 0; i < 30 && waiting == nullptr; ++i) {
        HeadlessClient& client = join({}, false);
        if (client.waitForWelcome(1500ms)) {
            welcomed.push_back(&client);
        } else {
            waiting = &client;
        }
    }
    ASSERT_NE(waiting, nullptr) << "the descriptor limit was never reached";
    // At least two welcomed clients are needed so that two can leave and free descriptors.
    ASSERT_GE(welcomed.size(), 2u);
    EXPECT_TRUE(server.waitForOutput(
        "Error in ServerPacketReceiver::handleTCPConnection: Too many open files\n", 1s))
        << server.output();

    welcomed[0]->disconnect();
    welcomed[1]->disconnect();
    // After the two leave, the waiting client must be welcomed, which shows that accepting
    // resumed.
    EXPECT_TRUE(waiting->waitForWelcome(3s)) << server.output();
    EXPECT_TRUE(server.running());
}

} // namespace
} // namespace e2e
