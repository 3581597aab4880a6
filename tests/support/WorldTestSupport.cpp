/*
 * Drives the server's singletons directly for in-process tests. A reset first drains the packet
 * sender under captured stdout, then removes scene objects through the graph's own remove list.
 * The factory helpers create objects, set their team and owner fields and attach them to the root.
 * The decode helpers turn queued byte buffers back into NetworkEvents, expect whole frames, and
 * pick out ObjectInfo or ObjectDestroy payloads.
 */
#include "WorldTestSupport.h"

#include "CapturedStdout.h"
#include "General.h"
#include "MessageSerializer.h"
#include "Player.h"
#include "Projectile.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "SceneObjectFactory.h"

#include <gtest/gtest.h>

namespace worldtest {

std::string flushQueuedMessages() {
    return captureStdout([] { PacketSender::getInstance()->sendQueuedMessages(); });
}

void removeAllObjects() {
    SceneGraph* graph = SceneGraph::getInstance();
    // A copy: the removal unlinks from the root's own list.
    TransformList attached = graph->children;
    for (Transform* t : attached) {
        graph->addToRemoveList(t);
    }
    // Objects are deleted only here, after every one has been queued for removal.
    graph->applyRemoveList();
}

void resetWorld() {
    flushQueuedMessages();
    removeAllObjects();
}

void freshWorld() {
    resetWorld();
    General::getInstance()->spawnType = 2;
    SceneObjectFactory::getInstance()->init(1);
}

Player* attachPlayer(bool blue) {
    auto* player =
        static_cast<Player*>(SceneObjectFactory::getInstance()->create(SceneGraphType::PLAYER));
    player->blueTeam = blue;
    // The team is set before reset(false), so the respawn uses this team's start.
    player->reset(false);
    SceneGraph::getInstance()->attach(player);
    return player;
}

Projectile* shotBy(Player* shooter) {
    auto* shot = static_cast<Projectile*>(
        SceneObjectFactory::getInstance()->create(SceneGraphType::PROJECTILE));
    shot->ownerId = shooter->id;
    shot->blueTeam = shooter->blueTeam;
    shot->position = shooter->position;
    SceneGraph::getInstance()->attach(shot);
    return shot;
}

std::vector<NetworkEventPtr> decodeFrames(const std::string& bytes) {
    std::string leftovers;
    auto events = MessageSerializer::deserializeMessageArray(
        bytes.data(), static_cast<uint32_t>(bytes.size()), &leftovers);
    // Bytes of a partial trailing frame land in leftovers; they fail the test, but the whole
    // frames are still returned.
    EXPECT_TRUE(leftovers.empty()) << leftovers.size() << " bytes of an incomplete frame";
    return events;
}

std::vector<NetworkEventPtr> decodeFrames(const PacketSender::bufferList& buffers) {
    std::vector<NetworkEventPtr> events;
    for (const PacketSender::Buffer& buffer : buffers) {
        auto parsed = decodeFrames(*buffer);
        events.insert(events.end(), parsed.begin(), parsed.end());
    }
    return events;
}

std::vector<Ombrix::ObjectInfo> infosQueuedFor(Player* player) {
    std::vector<Ombrix::ObjectInfo> infos;
    const auto& pending = PacketSender::getInstance()->pendingTcp();
    auto found = pending.find(player);
    // A player with no pending entry, or with a null buffer, yields an empty list.
    if (found == pending.end() || !found->second) {
        return infos;
    }
    for (const NetworkEventPtr& event : decodeFrames(*found->second)) {
        // Any other message type fails the test and is skipped, so the result holds only
        // ObjectInfo values.
        EXPECT_EQ(event->messageType, MessageTypes::OBJECT_INFO);
        if (event->messageType == MessageTypes::OBJECT_INFO) {
            // Copied out of the event, so the result outlives the decoded events.
            infos.push_back(*static_cast<Ombrix::ObjectInfo*>(event->message));
        }
    }
    return infos;
}

std::vector<unsigned long long> destroyedIds(const std::vector<NetworkEventPtr>& frames) {
    std::vector<unsigned long long> ids;
    for (const NetworkEventPtr& frame : frames) {
        if (frame->messageType == MessageTypes::OBJECT_DESTROY) {
            ids.push_back(static_cast<Ombrix::ObjectDestroy*>(frame->message)->id());
        }
    }
    return ids;
}

} // namespace worldtest
