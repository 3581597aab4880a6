/*
 * Tests MessageSerializer, which frames protobuf messages as a two-byte little-endian length, a
 * type byte and the body, and splits received byte runs back into NetworkEvents. serializeMessage
 * builds frames, messageIsLongEnough measures the first frame of a buffer, deserializeMessage and
 * realParsePacket parse one frame without its length bytes, and deserializeMessageArray splits a
 * run, keeping incomplete bytes in a caller-owned leftovers string between calls. The tests check
 * byte-exact encodings, round trips, cuts at every position, rejection of unknown types and of
 * bodies missing required fields, the console lines printed for dropped frames, and a seeded
 * random run for crashes and leftover growth.
 */
#include "MessageSerializer.h"

#include "TempDir.h"
#include "TestPaths.h"
#include "ToolCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string str(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A frame around any body, including bodies the serializer would refuse to build.
std::string frame(uint8_t type, const std::string& body) {
    // The length counts the type byte plus the body, so a 3-byte body gets length 4, written low
    // byte first.
    uint16_t length = static_cast<uint16_t>(body.size() + 1);
    std::string f;
    f.push_back(static_cast<char>(length & 0xFF));
    f.push_back(static_cast<char>(length >> 8));
    f.push_back(static_cast<char>(type));
    return f + body;
}

Ombrix::ObjectDestroy destroy(uint64_t id) {
    Ombrix::ObjectDestroy m;
    m.set_id(id);
    return m;
}

Ombrix::ClientUpdate fireOnly() {
    Ombrix::ClientUpdate m;
    m.mutable_orientation()->set_x(0);
    m.mutable_orientation()->set_y(0);
    m.mutable_orientation()->set_z(0);
    m.mutable_orientation()->set_w(1);
    m.set_boosterson(0x40000000);
    return m;
}

Ombrix::ObjectInfo playerInfo() {
    Ombrix::ObjectInfo m;
    m.set_id(0x0000000700000003ULL);
    m.set_objecttype(0);
    m.set_timestamp(123456);
    m.mutable_position()->set_x(1.5f);
    m.mutable_position()->set_y(-2);
    m.mutable_position()->set_z(300);
    m.mutable_orientation()->set_w(1);
    m.mutable_orientation()->set_x(0);
    m.mutable_orientation()->set_y(0);
    m.mutable_orientation()->set_z(0);
    m.mutable_playerdata()->set_health(100);
    m.mutable_playerdata()->set_blueteam(true);
    m.mutable_playerdata()->set_name("Player");
    return m;
}

Ombrix::ObjectUpdate update(uint64_t id) {
    Ombrix::ObjectUpdate m;
    m.set_id(id);
    m.set_timestamp(99);
    m.mutable_position()->set_x(10);
    m.mutable_position()->set_y(20);
    m.mutable_position()->set_z(30);
    m.mutable_orientation()->set_x(0);
    m.mutable_orientation()->set_y(0.7071f);
    m.mutable_orientation()->set_z(0);
    m.mutable_orientation()->set_w(0.7071f);
    return m;
}

Ombrix::Welcome welcome(const std::string& name) {
    Ombrix::Welcome m;
    m.set_id(42);
    m.set_qport(65535);
    m.mutable_playerdata()->set_health(100);
    m.mutable_playerdata()->set_blueteam(false);
    m.mutable_playerdata()->set_name(name);
    return m;
}

// kDestroy234Frame is kDestroy234Body behind the header the encoder writes for it: length 4 (three
// body bytes plus the type byte) low byte first, then 0, then type 3.
const Bytes kDestroy234Body = {0x08, 0xEA, 0x01};
const Bytes kDestroy234Frame = {0x04, 0x00, 0x03, 0x08, 0xEA, 0x01};
const Bytes kFireOnlyBody = {0x0A, 0x14, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00,
                             0x00, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00,
                             0x80, 0x3F, 0x10, 0x80, 0x80, 0x80, 0x80, 0x04};

// The split path passes an empty info string, so each line shows the type in lowercase hex without
// padding, for example "c8" for 200, and ends with a space before the newline.
std::string unknownTypeLine(const char* hex) {
    return std::string("Unknown message type received (type byte: 0x") + hex + ") info \n";
}
// Console text exactly as printed; each rejected frame prints its reason line followed by
// kDroppedLine.
const std::string kParseErrorLine = "Error in parseing message \n";
const std::string kDroppedLine = "Error in deserializing of message\n";

struct SplitResult {
    std::vector<NetworkEventPtr> events;
    std::string leftovers;
    std::string console;
};

// Splits with stdout captured (stderr too: protobuf reports missing fields there).
SplitResult split(const std::string& input, std::string leftovers = std::string()) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SplitResult r;
    r.events = MessageSerializer::deserializeMessageArray(
        input.data(), static_cast<uint32_t>(input.size()), &leftovers);
    r.console = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    r.leftovers = leftovers;
    return r;
}

std::vector<int> typesOf(const std::vector<NetworkEventPtr>& events) {
    std::vector<int> types;
    for (const auto& e : events) {
        types.push_back(e->messageType);
    }
    return types;
}

} // namespace

// --- building frames ---------------------------------------------------------

TEST(MessageSerializerEncode, KnownMessagesEncodeByteExact) {
    struct Case {
        const char* name;
        std::string frame;
        Bytes expectedBody;
        uint8_t expectedType;
    };
    const Case cases[] = {
        {"ObjectDestroy id 234", MessageSerializer::serializeMessage(destroy(234)), kDestroy234Body,
         3},
        {"ClientUpdate fire only", MessageSerializer::serializeMessage(fireOnly()), kFireOnlyBody,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected header is derived from the body: the low length byte is body size plus one,
        // and both bodies are under 255 bytes, so the high byte is 0.
        Bytes expected = {static_cast<uint8_t>(c.expectedBody.size() + 1), 0x00, c.expectedType};
        expected.insert(expected.end(), c.expectedBody.begin(), c.expectedBody.end());
        EXPECT_EQ(bytesOf(c.frame), expected);
    }
    // One whole frame is also compared against a literal table, so the expectation does not rest
    // only on the header built above.
    EXPECT_EQ(bytesOf(MessageSerializer::serializeMessage(destroy(234))), kDestroy234Frame);
    // The fireOnly body is 28 bytes, so its frame's length byte is 29.
    EXPECT_EQ(kFireOnlyBody.size(), 28u);
}

TEST(MessageSerializerEncode, EachOverloadWritesItsTypeCodeAndRoundTrips) {
    struct Case {
        const google::protobuf::Message* message;
        std::string frame;
        MessageTypes::MessageType type;
    };
    const auto info = playerInfo();
    const auto upd = update(77);
    const auto des = destroy(5);
    const auto cu = fireOnly();
    const auto wel = welcome("Player");
    const Case cases[] = {
        {&info, MessageSerializer::serializeMessage(info), MessageTypes::OBJECT_INFO},
        {&upd, MessageSerializer::serializeMessage(upd), MessageTypes::OBJECT_UPDATE},
        {&des, MessageSerializer::serializeMessage(des), MessageTypes::OBJECT_DESTROY},
        {&cu, MessageSerializer::serializeMessage(cu), MessageTypes::CLIENT_UPDATE},
        {&wel, MessageSerializer::serializeMessage(wel), MessageTypes::WELCOME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message->GetTypeName());
        ASSERT_GE(c.frame.size(), 3u);
        // Across these tests the type codes are 1 ObjectInfo, 2 ObjectUpdate, 3 ObjectDestroy, 4
        // ClientUpdate and 5 Welcome.
        EXPECT_EQ(static_cast<uint8_t>(c.frame[2]), c.type);
        // For a whole frame messageIsLongEnough returns the length field, which is the frame size
        // minus the two length bytes.
        EXPECT_EQ(MessageSerializer::messageIsLongEnough(c.frame), c.frame.size() - 2);
        EXPECT_EQ(c.frame.substr(3), c.message->SerializeAsString());

        auto event = std::make_shared<NetworkEvent>();
        // deserializeMessage takes the frame without its length bytes, starting at the type byte.
        ASSERT_TRUE(MessageSerializer::deserializeMessage(c.frame.substr(2), event));
        EXPECT_EQ(event->kind, MESSAGE);
        EXPECT_EQ(event->messageType, c.type);
        ASSERT_NE(event->message, nullptr);
        EXPECT_EQ(event->message->GetTypeName(), c.message->GetTypeName());
        EXPECT_EQ(event->message->SerializeAsString(), c.message->SerializeAsString());
    }
}

TEST(MessageSerializerEncode, LargestBodyGivesLengthFFFF) {
    Ombrix::Welcome big = welcome("");
    // maxBodySize is the body size that makes the length field 0xFFFF: 65535 minus the type byte,
    // so the frame is 2 + 65535 = 65537 bytes.
    size_t target = MessageSerializer::maxBodySize;
    // The name's length prefixes are varints, so converge on the exact body size.
    for (int i = 0; i < 5 && big.ByteSizeLong() != target; ++i) {
        // Each step changes the name by the remaining difference; when the name crosses a varint
        // boundary its prefixes grow, overshooting the target, and the next step shrinks the name
        // by that overshoot.
        size_t nameSize = big.playerdata().name().size() + target - big.ByteSizeLong();
        big.mutable_playerdata()->set_name(std::string(nameSize, 'n'));
    }
    ASSERT_EQ(big.ByteSizeLong(), target);

    std::string f = MessageSerializer::serializeMessage(big);
    ASSERT_EQ(f.size(), 65537u);
    EXPECT_EQ(static_cast<uint8_t>(f[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(f[1]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(f[2]), MessageTypes::WELCOME);
    EXPECT_EQ(MessageSerializer::messageIsLongEnough(f), 65535u);

    // Splitting shows the largest frame is accepted whole, with nothing left over.
    SplitResult r = split(f);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_TRUE(r.leftovers.empty());
    auto* decoded = static_cast<Ombrix::Welcome*>(r.events[0]->message);
    EXPECT_EQ(decoded->playerdata().name(), big.playerdata().name());
}

// The body must be what any protobuf implementation reads, not just ours.
TEST(MessageSerializerEncode, IndependentDecoderReadsTheBody) {
    struct Case {
        const char* type;
        std::string frame;
        const char* expectedText;
    };
    const Case cases[] = {
        {"Ombrix.ObjectDestroy", MessageSerializer::serializeMessage(destroy(234)), "id: 234\n"},
        {"Ombrix.ClientUpdate", MessageSerializer::serializeMessage(fireOnly()),
         "orientation {\n  x: 0\n  y: 0\n  z: 0\n  w: 1\n}\nboostersOn: 1073741824\n"},
    };
    // The schema comes from the source tree and the command runs through a shell, which feeds the
    // body to protoc on stdin, so protoc must be available.
    const std::string protoDir = std::string(testpaths::sourceDir()) + "/Common/Protobuf";
    TempDir dir("ombrix-body");
    const std::string bodyPath = dir.file("body");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Only the body is written: the three header bytes are stripped, since protoc reads the
        // bare message.
        ASSERT_TRUE(writeFile(bodyPath, c.frame.substr(3)));
        CommandResult decoded = runCommand(std::string("protoc --decode=") + c.type + " -I '" +
                                           protoDir + "' Object.proto < '" + bodyPath + "'");
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.output, c.expectedText);
    }
}

// --- measuring a buffer ------------------------------------------------------

TEST(MessageSerializerLength, MessageIsLongEnough) {
    struct Case {
        Bytes buffer;
        uint32_t expected;
    };
    // The result is 0 until the whole first frame is present: one byte or a bare header gives no
    // length, {04 00 03 08 EA} holds 5 of 6 bytes, and {00 01} announces 256. A length 0 header
    // always gives 0. Bytes after a complete frame still give only that frame's length, 4, and a
    // lone type byte with length 1 gives 1.
    const Case cases[] = {
        {{}, 0},
        {{0x04}, 0},
        {{0x00, 0x00}, 0},
        {{0x00, 0x00, 0x03, 0x08}, 0},
        {{0x04, 0x00, 0x03, 0x08, 0xEA}, 0},
        {kDestroy234Frame, 4},
        {{0x04, 0x00, 0x03, 0x08, 0xEA, 0x01, 0x04, 0x00}, 4},
        {{0x01, 0x00, 0x03}, 1},
        {{0x00, 0x01}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.buffer));
        EXPECT_EQ(MessageSerializer::messageIsLongEnough(str(c.buffer)), c.expected);
    }
}

// --- splitting a byte run ----------------------------------------------------

TEST(MessageSerializerSplit, TableOfRuns) {
    const std::string d = str(kDestroy234Frame);
    // An ObjectDestroy frame whose body the protobuf parser rejects.
    const std::string badBody = frame(3, "\xFF\xFF");
    struct Case {
        std::string name;
        std::string input;
        std::vector<int> types;
        std::string leftovers;
        std::string console;
    };
    // A length 0 header stops the split silently: it and every byte after it, whole frames
    // included, stay in leftovers, while frames before it are still returned. A frame with an
    // unknown type (0, 7, 9, 200, 255) or an unparsable body is dropped with its two lines and
    // splitting goes on after it; a trailing partial frame goes to leftovers.
    std::vector<Case> cases = {
        {"empty run", "", {}, "", ""},
        {"one byte alone", "\x04", {}, "\x04", ""},
        {"header only", std::string("\x04\x00", 2), {}, std::string("\x04\x00", 2), ""},
        {"two whole frames", d + d, {3, 3}, "", ""},
        {"length 0 before valid frames",
         std::string("\x00\x00", 2) + d + d,
         {},
         std::string("\x00\x00", 2) + d + d,
         ""},
        {"length 0 after a valid frame",
         d + std::string("\x00\x00", 2) + d,
         {3},
         std::string("\x00\x00", 2) + d,
         ""},
        {"type 9 then destroy",
         frame(9, "\x08\x01") + d,
         {3},
         "",
         unknownTypeLine("9") + kDroppedLine},
        {"type 200 then destroy",
         frame(200, "") + d,
         {3},
         "",
         unknownTypeLine("c8") + kDroppedLine},
        {"type 0 then destroy", frame(0, "") + d, {3}, "", unknownTypeLine("0") + kDroppedLine},
        {"type 255", frame(255, ""), {}, "", unknownTypeLine("ff") + kDroppedLine},
        {"invalid body then destroy", badBody + d, {3}, "", kParseErrorLine + kDroppedLine},
        {"bad frame, good frame, partial frame",
         frame(7, "") + d + d.substr(0, 4),
         {3},
         d.substr(0, 4),
         unknownTypeLine("7") + kDroppedLine},
    };
    // Every coded message has a required field, so an empty body never parses.
    for (uint8_t type = 1; type <= 5; ++type) {
        // Each empty frame of types 1 to 5 is dropped with a parse error, and both destroy frames
        // after it still come out.
        cases.push_back({"length 1 of type " + std::to_string(type),
                         frame(type, "") + d + d,
                         {3, 3},
                         "",
                         kParseErrorLine + kDroppedLine});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitResult r = split(c.input);
        EXPECT_EQ(typesOf(r.events), c.types);
        EXPECT_EQ(bytesOf(r.leftovers), bytesOf(c.leftovers));
        EXPECT_EQ(r.console, c.console);
        // Events made by splitting carry only the message: qport stays 0 and endpoint and socket
        // stay null.
        for (const auto& e : r.events) {
            EXPECT_EQ(e->kind, MESSAGE);
            EXPECT_NE(e->message, nullptr);
            EXPECT_EQ(e->qport, 0);
            EXPECT_EQ(e->endpoint, nullptr);
            EXPECT_EQ(e->socket, nullptr);
        }
    }
}

TEST(MessageSerializerSplit, RequiredFieldsAreCheckedAtEveryDepth) {
    Ombrix::ObjectInfo noHealth = playerInfo();
    noHealth.mutable_playerdata()->clear_health();
    Ombrix::ClientUpdate noBoosters = fireOnly();
    noBoosters.clear_boosterson();
    Ombrix::ClientUpdate halfOrientation = fireOnly();
    halfOrientation.mutable_orientation()->clear_w();
    Ombrix::Welcome noPlayerData = welcome("x");
    noPlayerData.clear_playerdata();
    Ombrix::ObjectUpdate bare;
    bare.set_id(9);
    bare.set_timestamp(1);

    struct Case {
        const char* name;
        uint8_t type;
        std::string body;
        bool parses;
    };
    // SerializePartialAsString writes bodies even when required fields are missing; the parser
    // must reject them both at the top level and inside nested playerdata and orientation.
    const Case cases[] = {
        {"ObjectInfo whose playerdata lacks health", 1, noHealth.SerializePartialAsString(), false},
        {"ClientUpdate without boostersOn", 4, noBoosters.SerializePartialAsString(), false},
        {"ClientUpdate whose orientation lacks w", 4, halfOrientation.SerializePartialAsString(),
         false},
        {"Welcome without playerdata", 5, noPlayerData.SerializePartialAsString(), false},
        {"ObjectUpdate without position and orientation", 2, bare.SerializePartialAsString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitResult r = split(frame(c.type, c.body));
        ASSERT_EQ(r.events.size(), c.parses ? 1u : 0u);
        EXPECT_EQ(r.console, c.parses ? "" : kParseErrorLine + kDroppedLine);
        EXPECT_TRUE(r.leftovers.empty());
    }

    // ObjectUpdate's position and orientation are optional: the parsed message lacks them and
    // reads zero defaults.
    SplitResult r = split(frame(2, bare.SerializePartialAsString()));
    ASSERT_EQ(r.events.size(), 1u);
    const auto* u = static_cast<const Ombrix::ObjectUpdate*>(r.events[0]->message);
    EXPECT_EQ(u->id(), 9u);
    EXPECT_FALSE(u->has_position());
    EXPECT_EQ(u->position().x(), 0.0f);
    EXPECT_EQ(u->orientation().w(), 0.0f);
}

TEST(MessageSerializerSplit, FourFramesGivenAs23BytesThenOne) {
    const std::string d = str(kDestroy234Frame);
    // Four 6-byte frames make 24 bytes; the first 23 give three events and leave the fourth
    // frame's 5 bytes, and the last byte completes it from leftovers.
    const std::string run = d + d + d + d;
    std::string leftovers;

    auto first = MessageSerializer::deserializeMessageArray(run.data(), 23, &leftovers);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(bytesOf(leftovers), Bytes({0x04, 0x00, 0x03, 0x08, 0xEA}));

    auto second = MessageSerializer::deserializeMessageArray(run.data() + 23, 1, &leftovers);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(leftovers.empty());
    EXPECT_EQ(static_cast<Ombrix::ObjectDestroy*>(second[0]->message)->id(), 234u);
}

// A TCP stream may be cut anywhere: every cut must yield the same frames in order.
TEST(MessageSerializerSplit, AnyCutOfAStreamYieldsTheSameEvents) {
    const std::string run = MessageSerializer::serializeMessage(playerInfo()) +
                            MessageSerializer::serializeMessage(update(1)) +
                            MessageSerializer::serializeMessage(destroy(2)) +
                            MessageSerializer::serializeMessage(fireOnly()) +
                            MessageSerializer::serializeMessage(welcome("Player")) +
                            MessageSerializer::serializeMessage(update(0xFFFFFFFFFFFFFFFFULL));
    const std::vector<int> expected = {1, 2, 3, 4, 5, 2};

    // For every cut from 0 to the full size, both calls share leftovers, so the second call
    // continues from the first call's incomplete bytes; cut 0 passes an empty run.
    for (size_t cut = 0; cut <= run.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string leftovers;
        auto a = MessageSerializer::deserializeMessageArray(run.data(), static_cast<uint32_t>(cut),
                                                            &leftovers);
        auto b = MessageSerializer::deserializeMessageArray(
            run.data() + cut, static_cast<uint32_t>(run.size() - cut), &leftovers);
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(typesOf(a), expected);
        EXPECT_TRUE(leftovers.empty());
    }

    std::string leftovers;
    std::vector<NetworkEventPtr> all;
    // Fed one byte per call, each call can finish at most the one frame held in leftovers.
    for (char byte : run) {
        auto some = MessageSerializer::deserializeMessageArray(&byte, 1, &leftovers);
        EXPECT_LE(some.size(), 1u);
        all.insert(all.end(), some.begin(), some.end());
    }
    EXPECT_EQ(typesOf(all), expected);
    EXPECT_TRUE(leftovers.empty());
    ASSERT_EQ(all.size(), expected.size());
    // The last ObjectUpdate carries the largest 64-bit id, the widest varint, and it must survive
    // byte-wise splitting.
    EXPECT_EQ(static_cast<Ombrix::ObjectUpdate*>(all[5]->message)->id(), 0xFFFFFFFFFFFFFFFFULL);
}

TEST(MessageSerializerSplit, ZeroLengthHeaderStaysStuckAcrossCalls) {
    const std::string d = str(kDestroy234Frame);
    std::string leftovers = std::string("\x00\x00", 2);
    // isStuck is true when leftovers begin with a length 0 header, which no later bytes can
    // complete; new input is only appended behind it.
    EXPECT_TRUE(MessageSerializer::isStuck(leftovers));

    SplitResult r = split(d, leftovers);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.leftovers, std::string("\x00\x00", 2) + d);
    EXPECT_TRUE(MessageSerializer::isStuck(r.leftovers));
    // A partial valid frame, or a single zero byte whose length is not yet known, is not stuck.
    EXPECT_FALSE(MessageSerializer::isStuck(d.substr(0, 5)));
    EXPECT_FALSE(MessageSerializer::isStuck(std::string(1, '\0')));
}

TEST(MessageSerializerParse, DirectCallsRejectMalformedInput) {
    auto event = std::make_shared<NetworkEvent>();
    fflush(stdout);
    testing::internal::CaptureStdout();
    // An empty string has no type byte, so it fails with a parse error and empty info.
    EXPECT_FALSE(MessageSerializer::deserializeMessage(std::string(), event));
    // realParsePacket prints its info string after each error line; a null event is rejected as a
    // parse error, and type 6 as unknown.
    EXPECT_FALSE(MessageSerializer::realParsePacket("\x03\x08\x01", 3, nullptr, "x"));
    EXPECT_FALSE(MessageSerializer::realParsePacket("\x06\x08\x01", 3, event, "tcp"));
    std::string console = testing::internal::GetCapturedStdout();
    // Failed calls leave event->message null.
    EXPECT_EQ(event->message, nullptr);
    EXPECT_EQ(console, "Error in parseing message \n"
                       "Error in parseing message x\n"
                       "Unknown message type received (type byte: 0x6) info tcp\n");

    // With a valid type 3 body the event is filled even when info is empty.
    EXPECT_TRUE(MessageSerializer::realParsePacket("\x03\x08\x01", 3, event, ""));
    ASSERT_NE(event->message, nullptr);
    EXPECT_EQ(static_cast<Ombrix::ObjectDestroy*>(event->message)->id(), 1u);
}

// Attack surface: raw bytes from any TCP peer or datagram sender.
TEST(MessageSerializerFuzz, RandomRunsNeverCrashOrGrowLeftovers) {
    // A fixed seed makes every run of this test the same sequence.
    std::mt19937 rng(20240611);
    const std::string valid[] = {
        MessageSerializer::serializeMessage(playerInfo()),
        MessageSerializer::serializeMessage(update(3)),
        MessageSerializer::serializeMessage(destroy(234)),
        MessageSerializer::serializeMessage(fireOnly()),
        MessageSerializer::serializeMessage(welcome("Player")),
    };
    auto randomRun = [&]() {
        std::string run;
        // Each run has 0 to 6 pieces, each chosen among garbage, a damaged valid frame, a random
        // small frame or an intact valid frame.
        int pieces = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int p = 0; p < pieces; ++p) {
            switch (rng() % 4) {
            case 0: { // garbage
                int n = std::uniform_int_distribution<int>(0, 40)(rng);
                for (int i = 0; i < n; ++i) {
                    run.push_back(static_cast<char>(rng()));
                }
                break;
            }
            case 1: { // a valid frame with a few bytes flipped
                std::string f = valid[rng() % 5];
                for (int k = 0; k < 3; ++k) {
                    // Three random bytes are overwritten and may land in the length, the type or
                    // the body.
                    f[rng() % f.size()] = static_cast<char>(rng());
                }
                run += f;
                break;
            }
            case 2: { // a small length with a random type and body
                std::string body(rng() % 12, '\0');
                for (char& ch : body) {
                    ch = static_cast<char>(rng());
                }
                // Types 0 to 7 include codes the serializer rejects; bodies are 0 to 11 random
                // bytes.
                run += frame(static_cast<uint8_t>(rng() % 8), body);
                break;
            }
            default:
                run += valid[rng() % 5];
            }
        }
        return run;
    };

    // Output is captured to keep the many error lines out of the test log.
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    size_t totalEvents = 0;
    std::string streamLeftovers;
    for (int i = 0; i < 3000; ++i) {
        std::string run = randomRun();

        std::string fresh;
        // First each run is split alone with fresh leftovers, which can never exceed the run
        // itself.
        auto events = MessageSerializer::deserializeMessageArray(
            run.data(), static_cast<uint32_t>(run.size()), &fresh);
        EXPECT_LE(fresh.size(), run.size());

        size_t before = streamLeftovers.size();
        // Then the run is fed into one ongoing stream, whose leftovers may grow by at most the
        // run's size; a stuck stream is cleared because no later input can unblock it.
        auto more = MessageSerializer::deserializeMessageArray(
            run.data(), static_cast<uint32_t>(run.size()), &streamLeftovers);
        EXPECT_LE(streamLeftovers.size(), before + run.size());
        if (MessageSerializer::isStuck(streamLeftovers)) {
            streamLeftovers.clear();
        }

        events.insert(events.end(), more.begin(), more.end());
        // Every event returned must have a type from 1 to 5 and a message with all required fields
        // set.
        for (const auto& e : events) {
            ASSERT_NE(e->message, nullptr);
            ASSERT_GE(e->messageType, 1);
            ASSERT_LE(e->messageType, 5);
            EXPECT_TRUE(e->message->IsInitialized());
        }
        totalEvents += events.size();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_GT(totalEvents, 1000u); // the runs really reach the parser
}
