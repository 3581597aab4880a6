/*
 * A Projectile lives at most 20 seconds and does not replicate. It leaves the world through the
 * scene graph's remove list either silently on expiry or on a hit, when an ObjectDestroy is
 * broadcast.
 */
#include "Projectile.h"

#include "PacketSender.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "TestCube.h"

#include "Object.pb.h"

Projectile::Projectile(unsigned int serverId, unsigned int counter)
    : CollisionObject(serverId, counter) {
    init();
}

Projectile::Projectile(unsigned long long id) : CollisionObject(id) {
    init();
}

void Projectile::init() {
    lifetime = 20.0f;
    replicate = false;
    setSphere(1.0f);
    type = SceneGraphType::PROJECTILE;
}

void Projectile::realUpdate(float dt) {
    Transform::realUpdate(dt);
    lifetime -= dt;
    // On the tick it expires, the position is not advanced.
    if (lifetime < 0) {
        // Clients drop expired shots on their own: no message.
        SceneGraph::getInstance()->addToRemoveList(this);
        return;
    }
    position += velocity * dt;
}

void Projectile::collisionResponse(CollisionObject* other) {
    if (other->id == ownerId) {
        return;
    }
    // Any player other than the owner stops it, team mates included; a test cube stops it only
    // when the cube is on the other team, and every other object is passed through.
    if (other->type == SceneGraphType::PLAYER) {
        removeAndAnnounce();
        return;
    }
    if (other->type == SceneGraphType::TESTCUBE &&
        static_cast<TestCube*>(other)->blueTeam != blueTeam) {
        removeAndAnnounce();
    }
}

void Projectile::removeAndAnnounce() {
    SceneGraph::getInstance()->addToRemoveList(this);
    Ombrix::ObjectDestroy destroy;
    destroy.set_id(id);
    PacketSender::getInstance()->broadcast(destroy,
                                           static_cast<SceneGraphType::SceneGraphType>(type));
}
