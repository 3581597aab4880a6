/*
 * A Player moves itself from the booster bits of its client's latest update, fires projectiles
 * through the factory and scene graph, and takes projectile hits. Construction runs init(), whose
 * reset(false) places it at its team start from General, and each realUpdate() runs
 * applyBoosters() before Transform::realUpdate(). Health, kills and respawns reach the player's
 * own client through updateClient(), which also reads the team totals from General, while a new
 * shot is broadcast to every client.
 */
#include "Player.h"

#include "General.h"
#include "PacketSender.h"
#include "Projectile.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"
#include "SceneObjectFactory.h"
#include "WireConversion.h"

#include "Object.pb.h"

namespace {} // namespace

Player::Player(unsigned int serverId, unsigned int counter, bool blueTeam, int health)
    : CollisionObject(serverId, counter), blueTeam(blueTeam) {
    construct(health);
}

Player::Player(unsigned long long id, bool blueTeam, int health)
    : CollisionObject(id), blueTeam(blueTeam) {
    construct(health);
}

void Player::construct(int initialHealth) {
    // The respawn inside init() sets full health whatever was asked for.
    health = static_cast<float>(initialHealth);
    init();
}

void Player::init() {
    shootTimer = 0;
    boostersOn = 0;
    setSphere(4.0f);
    // notify is false, so nothing is queued for a client while the object is still being built.
    reset(false);
    receivedClientUpdate = false;
    type = SceneGraphType::PLAYER;
    score = 0;
}

void Player::reset(bool notify) {
    health = fullHealth;
    velocity = Vector3(0, 0, 0);
    orientation = Quaternion();
    shootTimer = 0;
    position = blueTeam ? General::getInstance()->blueStart() : General::getInstance()->redStart();
    if (notify) {
        updateClient();
    }
}

void Player::realUpdate(float dt) {
    applyBoosters(dt);
    Transform::realUpdate(dt);
}

void Player::applyBoosters(float dt) {
    // Opposite bits cancel, so forward plus backward leaves z at 0, and a diagonal such as forward
    // plus right gives (1,0,1), which is longer than either axis alone.
    Vector3 thrust;
    if (boostersOn & thrustForward) {
        thrust.z += 1;
    }
    if (boostersOn & thrustBackward) {
        thrust.z -= 1;
    }
    if (boostersOn & thrustLeft) {
        thrust.x -= 1;
    }
    if (boostersOn & thrustRight) {
        thrust.x += 1;
    }
    if (boostersOn & thrustUp) {
        thrust.y += 1;
    }
    if (boostersOn & thrustDown) {
        thrust.y -= 1;
    }

    // Thrust changes the velocity per tick, not per second.
    velocity += orientation.rotate(thrust);
    // Clamping keeps the direction: a velocity of (60,0,80), length 100, becomes (0.6,0,0.8)·50 =
    // (30,0,40).
    if (velocity.length() > maxSpeed) {
        velocity.normalise();
        velocity *= maxSpeed;
    }
    position += velocity * dt;

    // The timer keeps counting while the trigger is up, so the first shot after a pause comes at
    // once; with dt 0.25 and fire held from a respawn, the timer reads 0.25, 0.5, 0.75 and the
    // shot comes on the third tick.
    shootTimer += dt;
    if ((boostersOn & fire) && shootTimer > shotInterval) {
        fireProjectile();
    }
    // Each client update acts for exactly one tick.
    boostersOn = 0;
}

void Player::fireProjectile() {
    auto* p = static_cast<Projectile*>(
        SceneObjectFactory::getInstance()->create(SceneGraphType::PROJECTILE));
    p->velocity = velocity + orientation.rotate(Vector3(0, 0, 1)) * projectileSpeed;
    p->position = position;
    p->orientation = orientation;
    p->ownerId = id;
    p->blueTeam = blueTeam;

    // The projectile sends no updates of its own, so this ObjectInfo with its start position and
    // velocity is all clients get of its flight.
    Ombrix::ObjectInfo info;
    info.set_id(p->id);
    info.set_objecttype(SceneGraphType::PROJECTILE);
    WireConversion::fill(info.mutable_position(), p->position);
    WireConversion::fill(info.mutable_orientation(), p->orientation);
    Ombrix::ProjectileData* data = info.mutable_projectiledata();
    WireConversion::fill(data->mutable_velocity(), p->velocity);
    data->set_blueteam(p->blueTeam);
    PacketSender::getInstance()->broadcast(info);

    SceneGraph::getInstance()->attach(p);
    shootTimer = 0;
}

void Player::collisionResponse(CollisionObject* other) {
    if (other->type != SceneGraphType::PROJECTILE) {
        return;
    }
    auto* projectile = static_cast<Projectile*>(other);
    if (projectile->ownerId == id) {
        return;
    }
    // The shooter may have left the game: the shot still hurts but scores for nobody.
    Transform* found = SceneGraph::getInstance()->getOBjectById(projectile->ownerId);
    Player* shooter =
        (found && found->type == SceneGraphType::PLAYER) ? static_cast<Player*>(found) : nullptr;

    // Team mates are hurt too.
    health -= damagePerHit;
    if (health > 0) {
        updateClient();
        return;
    }

    // Respawn comes first so the state queued afterwards carries full health at the team start.
    reset(true);
    if (shooter) {
        // Killing an opponent scores for the shooter and the shooter's team; killing a team mate
        // costs the shooter one personal point.
        if (shooter->blueTeam != blueTeam) {
            shooter->addScore();
        } else {
            shooter->subScore();
        }
        shooter->updateClient();
    }
    updateClient();
}

void Player::addScore() {
    score += 1;
    General* general = General::getInstance();
    if (blueTeam) {
        general->blueTeamScore += 1;
    } else {
        general->redTeamScore += 1;
    }
}

void Player::subScore() {
    score -= 1;
}

void Player::updateClient() {
    Ombrix::ObjectInfo info;
    info.set_id(id);
    info.set_objecttype(static_cast<uint32_t>(type));
    WireConversion::fill(info.mutable_position(), position);
    WireConversion::fill(info.mutable_orientation(), orientation);
    Ombrix::PlayerData* data = info.mutable_playerdata();
    data->set_health(health);
    data->set_score(score);
    General* general = General::getInstance();
    data->set_redteamscore(general->redTeamScore);
    data->set_blueteamscore(general->blueTeamScore);
    PacketSender::getInstance()->queue(info, *this);
}

void* Player::getTCPid() {
    return tcpSocket;
}

long long Player::getUDPid() {
    const boost::asio::ip::address address = udpEndpoint.address();
    // The server's sockets are IPv4 only; any other endpoint gets no key.
    if (!address.is_v4()) {
        return 0;
    }
    return udpKey(address.to_v4(), qport);
}

long long Player::udpKey(const boost::asio::ip::address_v4& address, uint16_t qport) {
    // The first two octets are shifted out of the 32 bits.
    uint32_t key = (address.to_uint() << 16) + qport;
    return static_cast<long long>(key);
}
