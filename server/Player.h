#pragma once

#include "CollisionObject.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>

class TcpConnection;

// The ship of one connected client. Each tick it turns the client's latest
// booster bits into thrust in its own frame, moves, fires while the trigger
// bit is held, and replicates through the base node. Hits cost health; a kill
// respawns it at its team's start and changes the shooter's score.
class Player : public CollisionObject {
public:
    // Booster bits of ClientUpdate.boostersOn, in the ship's own frame.
    static constexpr uint32_t thrustForward = 0x1;  // +z
    static constexpr uint32_t thrustBackward = 0x2; // -z
    static constexpr uint32_t thrustLeft = 0x4;     // -x
    static constexpr uint32_t thrustRight = 0x8;    // +x
    static constexpr uint32_t thrustUp = 0x10;      // +y
    static constexpr uint32_t thrustDown = 0x20;    // -y
    static constexpr uint32_t fire = 0x40000000;

    static constexpr float maxSpeed = 50.0f;         // units per second
    static constexpr float shotInterval = 0.5f;      // seconds; a shot needs strictly more
    static constexpr float projectileSpeed = 100.0f; // units per second, on top of the ship's
    static constexpr float damagePerHit = 42.42f;    // three hits kill
    static constexpr float fullHealth = 100.0f;

    Player(unsigned int serverId, unsigned int counter, bool blueTeam, int health);
    Player(unsigned long long id, bool blueTeam, int health);
    ~Player() override = default;

    void init();
    // Respawn at the team start with full health and no motion; `notify`
    // tells the player's own client.
    void reset(bool notify);

    void realUpdate(float dt) override;
    void applyBoosters(float dt);
    void collisionResponse(CollisionObject* other) override;

    // Personal and team score +1.
    void addScore();
    // Personal score -1; team scores are never lowered.
    void subScore();
    // Queues this player's own state (health, scores) for its own client.
    void updateClient();

    void* getTCPid() override;
    // Last two octets of the IPv4 address in bits 31-16, qport in bits 15-0;
    // 0 for an endpoint that is not IPv4 (the server's sockets never give one).
    long long getUDPid() override;
    // The same key for a datagram's source address and qport.
    static long long udpKey(const boost::asio::ip::address_v4& address, uint16_t qport);

    std::string name;                  // display name
    bool blueTeam;                     // true = blue, false = red
    float health;                      // hit points
    int32_t score = 0;                 // personal score
    bool receivedClientUpdate = false; // a client update arrived for this player
    uint16_t qport = 0;                // prefix of this client's datagrams
    boost::asio::ip::udp::endpoint udpEndpoint{boost::asio::ip::udp::v4(), 0}; // UDP destination
    TcpConnection* tcpSocket = nullptr; // not owned; null once the client left
    uint32_t boostersOn = 0;            // bits of the latest client update, used for one tick
    float shootTimer = 0.0f;            // seconds since the last shot, construction or respawn

private:
    void construct(int initialHealth);
    void fireProjectile();
};
