#pragma once

// Type codes that identify a message inside a frame (one byte on the wire).
namespace MessageTypes {
enum MessageType {
    OBJECT_INFO = 1,
    OBJECT_UPDATE = 2,
    OBJECT_DESTROY = 3,
    CLIENT_UPDATE = 4,
    WELCOME = 5,
};
} // namespace MessageTypes
