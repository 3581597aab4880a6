#pragma once

#include "NetworkEvent.h"
#include "Object.pb.h"
#include "PacketSender.h"

#include <string>
#include <vector>

class Player;
class Projectile;

// The server's world singletons (scene graph, factory, packet sender) as the
// in-process tests drive them. Failures are reported to the running test.
namespace worldtest {

// Flushes the packet sender and returns what the flush printed; with nobody
// listening the queued messages are simply dropped.
std::string flushQueuedMessages();

// Deletes every object attached to the scene graph root through the real
// removal step.
void removeAllObjects();

// Drops every queued message and every world object.
void resetWorld();

// resetWorld(), then every team start on its fixed point (spawn type 2) and
// the factory's ids restarted for server 1.
void freshWorld();

// A factory-made player of the given team, respawned at its team start and
// attached to the world.
Player* attachPlayer(bool blue);

// A factory-made projectile of `shooter`'s team, owned by it and starting where
// it stands, attached to the world.
Projectile* shotBy(Player* shooter);

// The frames of one run of bytes; leftovers fail the test.
std::vector<NetworkEventPtr> decodeFrames(const std::string& bytes);
// The frames of every buffer in order; each buffer must hold whole frames.
std::vector<NetworkEventPtr> decodeFrames(const PacketSender::bufferList& buffers);

// The messages queued by TCP for `player`'s own client, in order; each must be
// an ObjectInfo.
std::vector<Ombrix::ObjectInfo> infosQueuedFor(Player* player);

// Ids of the ObjectDestroy messages among `frames`, in order.
std::vector<unsigned long long> destroyedIds(const std::vector<NetworkEventPtr>& frames);

} // namespace worldtest
