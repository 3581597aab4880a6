/*
 * Frees the owned message and endpoint; the connection pointer is not deleted here.
 */
#include "NetworkEvent.h"

#include <google/protobuf/message.h>

NetworkEvent::~NetworkEvent() {
    delete message;
    delete endpoint;
}
