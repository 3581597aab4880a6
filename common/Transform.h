#pragma once

#include "Matrix3.h"
#include "Quaternion.h"
#include "Vector3.h"

#include <cstdint>
#include <vector>

class Transform;

// Non-owning pointers to scene nodes, in attach order. Used for a node's children, for the
// scene graph's per-type lists and for the lists the collision handler walks. Walks index into
// it so that nodes appended during a walk (a projectile fired mid-update) are still reached.
using TransformList = std::vector<Transform*>;

// Scene node every world object derives from. Besides its place in the tree and its pose it
// keeps a dead-reckoning model of itself built only from the states it has broadcast, and
// rebroadcasts when its true position drifts from that model or when a second has passed.
class Transform {
public:
    Transform(unsigned int a, unsigned int b); // id = a * 2^32 + b
    explicit Transform(unsigned long long id);
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    // Frees the children list only: children are deleted by the scene graph's removal step
    // or by destroyChildren.
    virtual ~Transform();
    virtual void realDraw();
    // Replication and dead-reckoning step; subclasses call it from their own realUpdate.
    virtual void realUpdate(float dt);
    // Connection keys of the scene graph indexes; the base results (the node's own address)
    // are never used as keys because only players are entered.
    virtual long long getUDPid();
    virtual void* getTCPid();

    // Back to an unattached replicating node; pose and velocity are kept.
    void init();

    // This node's realUpdate, then each child's subtree in attach order.
    void update(float dt);

    void translate(float x, float y, float z);
    void translate(Vector3 v);
    void rotate(Quaternion q);
    void rotate(float angle, Vector3 axis); // radians
    void scale(float x, float y, float z);
    void scale(Vector3 s);
    Matrix3 getRotationMatrix() const;

    // Takes ownership of `child` and registers it with the scene graph under child->type,
    // which must therefore be final before the call.
    void attach(Transform* child);
    // Deletes the whole subtree below this node; `children` keeps the dangling entries, so
    // the node must be deleted or its list emptied next.
    void destroyChildren();

    // Sends position and orientation to every client and records the state in the model.
    void broadcastPositionOrientation();
    // Records one broadcast state, taken at `time` (synced milliseconds), in the model.
    void updateLast(unsigned int time, const Vector3& position, const Quaternion& orientation,
                    bool first);

    int type;               // SceneGraphType value, -1 = none
    Transform* parent;      // not owning
    TransformList children; // owned
    unsigned long long id;
    Vector3 position;
    Vector3 scaleFactors;
    Quaternion orientation;
    Vector3 velocity;                  // units per second; integrated by subclasses only
    Vector3 estimatedVelocity;         // from the last two broadcast positions, units/s
    Vector3 previousEstimatedVelocity; // the estimate before the last broadcast
    Vector3 predictedVelocity;         // velocity of the model, units/s
    Vector3 velocityChange;            // added to predictedVelocity per second
    Vector3 predictedPosition;         // position of the model
    Vector3 correction;                // broadcast minus predicted position at the last broadcast
    Vector3 blendStart;                // predicted position at the last broadcast
    float blendTime;                   // seconds since the last broadcast, for the blend
    float timeSinceBroadcast;          // seconds since the last broadcast, for the send rule
    bool replicate;                    // whether the node broadcasts its own pose
    bool firstBroadcast;
    uint32_t sentTimes[3]; // synced milliseconds of the last three broadcasts, newest first
    Vector3 sentPositions[3];
    Quaternion sentOrientations[3];

    // Within this many seconds after a broadcast the model blends onto the broadcast track.
    static constexpr float blendDuration = 0.5f;
    // Rebroadcast when the model drifts further than this (world units)...
    static constexpr float maxDrift = 1.0f;
    // ...or when this many seconds have passed since the last broadcast.
    static constexpr float maxSilence = 1.0f;
    // A broadcast further than this from the model restarts it there (respawn, teleport).
    static constexpr float snapDistance = 10.0f;

private:
    // Every history entry becomes (time, p, q).
    void restartHistory(uint32_t time, const Vector3& p, const Quaternion& q);
};
