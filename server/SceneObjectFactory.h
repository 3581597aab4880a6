#pragma once

#include <cstdint>

class Transform;

// Makes new players and projectiles with fresh object ids (server id in the
// high 32 bits, a per-run counter in the low 32 bits) and alternating teams.
class SceneObjectFactory {
public:
    static SceneObjectFactory* getInstance();

    // Starts a run: ids from serverId·2^32 + 2, first player red.
    void init(int serverId);

    // A new, unattached PLAYER or PROJECTILE; null (with a console line) for
    // any other type.
    Transform* create(int type);

    // Puts the object into the world.
    void ship(Transform* object);

    int32_t serverId = 0;        // high half of every id made
    int32_t objectCounter = 1;   // low half of the last id made
    bool nextPlayerBlue = false; // team of the next player

private:
    SceneObjectFactory() = default;
};
