#include "GameTick.h"

#include "CollisionHandler.h"
#include "CommandQueue.h"
#include "Logger.h"
#include "PacketHandler.h"
#include "PacketSender.h"
#include "SceneGraph.h"

void gameTick(double dt, PacketHandler* packetHandler) {
    SceneGraph* sceneGraph = SceneGraph::getInstance();

    if (packetHandler != nullptr) {
        packetHandler->dispatchPackets();
    }

    // Fetched once: a list first created later in this tick stays absent
    // for the rest of it.
    TransformList* players = sceneGraph->getListOfType(SceneGraphType::PLAYER);
    TransformList* cubes = sceneGraph->getListOfType(SceneGraphType::TESTCUBE);
    TransformList* projectiles = sceneGraph->getListOfType(SceneGraphType::PROJECTILE);

    // Only these pairs collide: ships and cubes against shots.
    CollisionHandler::handleCollissionsBetween(players, projectiles);
    CollisionHandler::handleCollissionsBetween(cubes, projectiles);

    sceneGraph->update(static_cast<float>(dt));

    PacketSender::getInstance()->sendQueuedMessages();

    // After the flush, so messages about removed objects still went out.
    sceneGraph->applyRemoveList();

    Logger::getInstance()->calcPrS();

    CommandQueue::executeCommands(players, projectiles);
}
