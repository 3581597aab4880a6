/*
 * One shared counter numbers players and projectiles alike and is incremented before each object
 * is built. Players alternate teams, starting with red after init().
 */
#include "SceneObjectFactory.h"

#include "Debug.h"
#include "Player.h"
#include "Projectile.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"

SceneObjectFactory* SceneObjectFactory::getInstance() {
    static SceneObjectFactory* instance = new SceneObjectFactory();
    return instance;
}

void SceneObjectFactory::init(int serverId) {
    this->serverId = serverId;
    objectCounter = 1;
    nextPlayerBlue = false;
}

Transform* SceneObjectFactory::create(int type) {
    switch (type) {
    case SceneGraphType::PLAYER: {
        // After init() the first object made gets counter 2.
        objectCounter += 1;
        auto* player = new Player(static_cast<unsigned int>(serverId),
                                  static_cast<unsigned int>(objectCounter), nextPlayerBlue, 100);
        // Teams go red, blue, red and so on, in order of creation.
        nextPlayerBlue = !nextPlayerBlue;
        player->boostersOn = 0;
        return player;
    }
    case SceneGraphType::PROJECTILE:
        objectCounter += 1;
        return new Projectile(static_cast<unsigned int>(serverId),
                              static_cast<unsigned int>(objectCounter));
    default:
        DebugPrint("Error creating type of %d", type);
        return nullptr;
    }
}

// create() leaves objects unattached; attaching happens only here or in the caller.
void SceneObjectFactory::ship(Transform* object) {
    SceneGraph::getInstance()->attach(object);
}
