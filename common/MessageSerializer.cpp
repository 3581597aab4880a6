/*
 * Turns protobuf messages into length-prefixed frames and splits received byte runs back into
 * NetworkEvents. Sending goes through serializeMessage or getSerializedMsg into appendFrame.
 * Receiving goes through deserializeMessageArray, which cuts frames and passes each one to
 * realParsePacket. realParsePacket maps the type byte to a fresh message object through
 * newMessage. Partial frames are carried between calls only in the caller's leftovers string.
 */
#include "MessageSerializer.h"

#include "Debug.h"

#include <climits>
#include <memory>

namespace {

// Little-endian: bytes 0x05 0x01 give 0x0105 = 261.
uint32_t readLength(const char* data) {
    return static_cast<uint32_t>(static_cast<uint8_t>(data[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 8;
}

// Returns an empty message of the class for the type code; any other code gives null, which the
// caller reports as an unknown type.
std::unique_ptr<google::protobuf::Message> newMessage(uint8_t type) {
    switch (type) {
    case MessageTypes::OBJECT_INFO:
        return std::make_unique<Ombrix::ObjectInfo>();
    case MessageTypes::OBJECT_UPDATE:
        return std::make_unique<Ombrix::ObjectUpdate>();
    case MessageTypes::OBJECT_DESTROY:
        return std::make_unique<Ombrix::ObjectDestroy>();
    case MessageTypes::CLIENT_UPDATE:
        return std::make_unique<Ombrix::ClientUpdate>();
    case MessageTypes::WELCOME:
        return std::make_unique<Ombrix::Welcome>();
    default:
        return nullptr;
    }
}

} // namespace

std::string MessageSerializer::getSerializedMsg(MessageTypes::MessageType type,
                                                const google::protobuf::Message& message) {
    std::string frame;
    appendFrame(type, message, &frame);
    return frame;
}

void MessageSerializer::appendFrame(int type, const google::protobuf::Message& message,
                                    std::string* out) {
    size_t bodySize = message.ByteSizeLong();
    // The length counts the type byte as well. A body of 10 bytes stores 11, written as 0x0B 0x00.
    uint16_t length = static_cast<uint16_t>(bodySize + 1);
    // Reserves room for the header, the type byte and the body, so the frame is added with at most
    // one reallocation.
    out->reserve(out->size() + headerSize + 1 + bodySize);
    out->push_back(static_cast<char>(length & 0xFF));
    out->push_back(static_cast<char>(length >> 8));
    out->push_back(static_cast<char>(static_cast<uint8_t>(type)));
    message.AppendToString(out);
}

std::string MessageSerializer::serializeMessage(const Ombrix::ObjectInfo& message) {
    return getSerializedMsg(MessageTypes::OBJECT_INFO, message);
}

std::string MessageSerializer::serializeMessage(const Ombrix::ObjectUpdate& message) {
    return getSerializedMsg(MessageTypes::OBJECT_UPDATE, message);
}

std::string MessageSerializer::serializeMessage(const Ombrix::ObjectDestroy& message) {
    return getSerializedMsg(MessageTypes::OBJECT_DESTROY, message);
}

std::string MessageSerializer::serializeMessage(const Ombrix::ClientUpdate& message) {
    return getSerializedMsg(MessageTypes::CLIENT_UPDATE, message);
}

std::string MessageSerializer::serializeMessage(const Ombrix::Welcome& message) {
    return getSerializedMsg(MessageTypes::WELCOME, message);
}

// Counts only the bytes after the 2-byte header. With bytes 03 00 02 AA, the length is 3 but only
// 2 bytes follow, so the result is 0.
uint32_t MessageSerializer::messageIsLongEnough(const std::string& buffer) {
    if (buffer.size() < headerSize) {
        return 0;
    }
    uint32_t length = readLength(buffer.data());
    if (length > buffer.size() - headerSize) {
        return 0;
    }
    return length;
}

bool MessageSerializer::realParsePacket(const char* data, uint32_t size, NetworkEventPtr event,
                                        std::string info) {
    if (data == nullptr || size == 0 || !event) {
        DebugPrint("Error in parseing message %s\n", info.c_str());
        return false;
    }
    // The first byte picks the message class, and the remaining size - 1 bytes are its body.
    uint8_t type = static_cast<uint8_t>(data[0]);
    std::unique_ptr<google::protobuf::Message> message = newMessage(type);
    if (!message) {
        DebugPrint("Unknown message type received (type byte: 0x%x) info %s\n",
                   static_cast<unsigned>(type), info.c_str());
        return false;
    }
    // kind and messageType are set before the body is parsed, so a failed parse still leaves them
    // changed on the event.
    event->kind = MESSAGE;
    event->messageType = static_cast<MessageTypes::MessageType>(type);
    uint32_t bodySize = size - 1;
    // ParseFromArray takes an int; wire frames stay far below, but direct callers may not.
    if (bodySize > static_cast<uint32_t>(INT_MAX) ||
        !message->ParseFromArray(data + 1, static_cast<int>(bodySize))) {
        DebugPrint("Error in parseing message %s\n", info.c_str());
        return false;
    }
    // Any message the event already held is freed before the new one is attached; release hands
    // ownership to the event.
    delete event->message;
    event->message = message.release();
    return true;
}

bool MessageSerializer::deserializeMessage(std::string frame, NetworkEventPtr event) {
    return realParsePacket(frame.data(), static_cast<uint32_t>(frame.size()), std::move(event),
                           std::string());
}

// Example: leftovers empty and bytes 03 00 02 AA BB 05 00 04. The first frame has length 3, type 2
// and a 2-byte body, so pos becomes 5. The next header asks for 5 bytes but only 1 follows, so 05
// 00 04 is saved as the new leftovers.
std::vector<NetworkEventPtr> MessageSerializer::deserializeMessageArray(const char* data,
                                                                        uint32_t size,
                                                                        std::string* leftovers) {
    std::vector<NetworkEventPtr> events;
    std::string scratch;
    // Without a leftovers string, an incomplete tail goes into a local string and is lost when the
    // call returns.
    std::string* tail = leftovers != nullptr ? leftovers : &scratch;
    if (data == nullptr) {
        size = 0;
    }

    // Without earlier leftovers the new bytes are split in place; only the
    // unfinished tail is copied.
    const bool inPlace = tail->empty();
    // When leftovers exist, the new bytes are appended so that a frame split across two reads
    // becomes contiguous.
    if (!inPlace && size > 0) {
        tail->append(data, size);
    }
    const char* run = inPlace ? data : tail->data();
    const size_t runSize = inPlace ? size : tail->size();

    size_t pos = 0;
    while (runSize - pos >= headerSize) {
        uint32_t length = readLength(run + pos);
        // A length of 0 cannot hold even a type byte, so splitting stops there rather than
        // skipping it.
        if (length > runSize - pos - headerSize || length == 0) {
            break;
        }
        auto event = std::make_shared<NetworkEvent>();
        // The parse starts past the header, so data[0] is the type byte. A frame that fails to
        // parse is still skipped by its full length.
        if (realParsePacket(run + pos + headerSize, length, event, std::string())) {
            events.push_back(std::move(event));
        } else {
            DebugPrint("Error in deserializing of message\n");
        }
        pos += headerSize + length;
    }

    // In place, the tail is copied only when bytes remain. The guard also keeps data from being
    // read when it is null and size is 0.
    if (inPlace) {
        if (pos < runSize) {
            tail->assign(run + pos, runSize - pos);
        }
    } else {
        // The consumed frames are removed from the front, and whatever could not be split stays in
        // leftovers.
        tail->erase(0, pos);
    }
    return events;
}

// Needs at least the 2 header bytes before it reads the length.
bool MessageSerializer::isStuck(const std::string& leftovers) {
    return leftovers.size() >= headerSize && readLength(leftovers.data()) == 0;
}
