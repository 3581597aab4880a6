#pragma once

#include "MessageTypes.h"
#include "NetworkEvent.h"
#include "Object.pb.h"

#include <cstdint>
#include <string>
#include <vector>

// Frames messages for the wire and splits received byte runs back into events.
//
// Frame: 2-byte little-endian length (type byte + body, truncated to 16 bits),
// 1 type byte (MessageTypes::MessageType), then the protobuf body. Frames follow
// each other without gaps in a TCP stream or inside one datagram.
//
// Stateless: every operation is static, so it is safe on any thread.
class MessageSerializer {
public:
    MessageSerializer() = delete;

    // Largest body a frame can describe; callers never frame a larger one.
    static constexpr uint32_t maxBodySize = 65534;
    static constexpr uint32_t headerSize = 2;

    // The complete frame for `message` with type code `type`.
    static std::string getSerializedMsg(MessageTypes::MessageType type,
                                        const google::protobuf::Message& message);
    // Appends that frame to `out` (the sender packs several into one buffer).
    static void appendFrame(int type, const google::protobuf::Message& message, std::string* out);

    static std::string serializeMessage(const Ombrix::ObjectInfo& message);
    static std::string serializeMessage(const Ombrix::ObjectUpdate& message);
    static std::string serializeMessage(const Ombrix::ObjectDestroy& message);
    static std::string serializeMessage(const Ombrix::ClientUpdate& message);
    static std::string serializeMessage(const Ombrix::Welcome& message);

    // The length field of the frame at the start of `buffer` when that whole
    // frame is present, else 0 (also for fewer than 2 bytes or a length of 0).
    static uint32_t messageIsLongEnough(const std::string& buffer);

    // Parses one frame without its length field (data[0] is the type byte) into
    // `event`, which then owns the message. `info` is printed in the failure lines.
    static bool realParsePacket(const char* data, uint32_t size, NetworkEventPtr event,
                                std::string info);

    // realParsePacket on `frame` (type byte + body) with an empty info text.
    static bool deserializeMessage(std::string frame, NetworkEventPtr event);

    // Splits `*leftovers` followed by `size` bytes at `data` into frames and parses
    // each, in order. Bad frames are dropped and splitting goes on; a length field
    // of 0 or an incomplete frame stops it, and everything from that header on is
    // left in `*leftovers` for the next call.
    static std::vector<NetworkEventPtr> deserializeMessageArray(const char* data, uint32_t size,
                                                                std::string* leftovers);

    // True when `leftovers` begins with a length field of 0: no later byte can
    // complete a frame, so the stream carrying it will never deliver again.
    static bool isStuck(const std::string& leftovers);
};
