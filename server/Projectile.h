#pragma once

#include "CollisionObject.h"

#include <cstdint>

// A shot fired by a player. Clients hear about it once, when it is fired
// (with its start position and velocity), and again only if it hits something;
// it never sends position updates.
class Projectile : public CollisionObject {
public:
    Projectile(unsigned int serverId, unsigned int counter);
    explicit Projectile(unsigned long long id);
    ~Projectile() override = default;

    void init();

    void realUpdate(float dt) override;
    void collisionResponse(CollisionObject* other) override;

    uint64_t ownerId = 0;   // object id of the player that fired it
    float lifetime = 20.0f; // seconds left before it expires
    bool blueTeam = false;  // team of the shooter

private:
    // Takes the projectile out of the world at the end of the tick and tells
    // every client (by UDP, as for every projectile).
    void removeAndAnnounce();
};
