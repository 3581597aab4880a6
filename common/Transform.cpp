/*
 * Keeps scene nodes in a tree, changes their pose, and runs each node's dead-reckoning model. On
 * every update realUpdate advances the model and rebroadcasts when the real position drifts too
 * far from it or maxSilence has passed. broadcastPositionOrientation sends an ObjectUpdate and
 * feeds the same state to updateLast. updateLast shifts the three-entry history, re-estimates
 * velocity and restarts a half-second blend from the current predicted position. The model thus
 * follows only what was sent.
 */
#include "Transform.h"

#include "PacketSender.h"
#include "SceneGraph.h"
#include "Timer.h"
#include "WireConversion.h"

#include <cstdint>

Transform::Transform(unsigned int a, unsigned int b)
    : Transform((static_cast<unsigned long long>(a) << 32) | b) {}

Transform::Transform(unsigned long long id)
    : type(-1), parent(nullptr), id(id), blendTime(0.0f), timeSinceBroadcast(0.0f), replicate(true),
      firstBroadcast(true), sentTimes{0, 0, 0} {
    init();
}

Transform::~Transform() = default;

void Transform::realDraw() {}

void Transform::realUpdate(float dt) {
    // Nodes with id 0 never broadcast, but their model still advances below.
    if (replicate && id != 0) {
        timeSinceBroadcast += dt;
        if (predictedPosition.distance(position) > maxDrift || timeSinceBroadcast > maxSilence) {
            broadcastPositionOrientation();
            timeSinceBroadcast = 0.0f;
        }
    }

    blendTime += dt;
    predictedVelocity += velocityChange * dt;
    // Example: at blendTime 0.25 the model sits halfway between blendStart and blendStart +
    // correction + predictedVelocity * 0.5. After the blend it extrapolates with
    // predictedVelocity, which keeps growing by velocityChange per second in both cases.
    if (blendTime <= blendDuration) {
        Vector3 target = blendStart + correction + predictedVelocity * blendDuration;
        predictedPosition = Vector3::lerp(blendStart, target, blendTime / blendDuration);
    } else {
        predictedPosition += predictedVelocity * dt;
    }
}

long long Transform::getUDPid() {
    return static_cast<long long>(reinterpret_cast<intptr_t>(this));
}

void* Transform::getTCPid() {
    return this;
}

void Transform::init() {
    parent = nullptr;
    children.clear();
    scaleFactors = Vector3(1.0f, 1.0f, 1.0f);
    type = -1;
    replicate = true;
    firstBroadcast = true;
    blendTime = 0.0f;
    timeSinceBroadcast = 0.0f;
}

void Transform::update(float dt) {
    realUpdate(dt);
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i]->update(dt);
    }
}

void Transform::translate(float x, float y, float z) {
    translate(Vector3(x, y, z));
}

void Transform::translate(Vector3 v) {
    position += v;
}

void Transform::rotate(Quaternion q) {
    orientation = orientation * q;
}

void Transform::rotate(float angle, Vector3 axis) {
    rotate(Quaternion::FromAxisAngle(angle, axis));
}

void Transform::scale(float x, float y, float z) {
    scaleFactors.x *= x;
    scaleFactors.y *= y;
    scaleFactors.z *= z;
}

void Transform::scale(Vector3 s) {
    scale(s.x, s.y, s.z);
}

Matrix3 Transform::getRotationMatrix() const {
    return orientation.toRotationMatrix();
}

void Transform::attach(Transform* child) {
    child->parent = this;
    children.push_back(child);
    // The child is filed under the type it holds at this moment.
    SceneGraph::getInstance()->addTransformToType(child, child->type);
}

void Transform::destroyChildren() {
    for (Transform* child : children) {
        child->destroyChildren();
        delete child;
    }
}

void Transform::broadcastPositionOrientation() {
    Ombrix::ObjectUpdate update;
    update.set_id(id);
    WireConversion::fill(update.mutable_position(), position);
    WireConversion::fill(update.mutable_orientation(), orientation);
    PacketSender::getInstance()->broadcast(update);

    // The model is fed exactly the pose that was sent, so it restarts from what receivers got. The
    // first broadcast fills the whole history.
    updateLast(Timer::getCurSyncedTime(), position, orientation, firstBroadcast);
    firstBroadcast = false;
}

void Transform::restartHistory(uint32_t time, const Vector3& p, const Quaternion& q) {
    for (int i = 0; i < 3; ++i) {
        sentTimes[i] = time;
        sentPositions[i] = p;
        sentOrientations[i] = q;
    }
}

void Transform::updateLast(unsigned int time, const Vector3& p, const Quaternion& q, bool first) {
    if (first) {
        restartHistory(time, p, q);
        predictedPosition = p;
        // Setting previous equal to current makes velocityChange zero on a first broadcast, and
        // correction is zero because predictedPosition is p.
        predictedVelocity = estimatedVelocity;
        previousEstimatedVelocity = estimatedVelocity;
    } else {
        for (int i = 2; i > 0; --i) {
            sentTimes[i] = sentTimes[i - 1];
            sentPositions[i] = sentPositions[i - 1];
            sentOrientations[i] = sentOrientations[i - 1];
        }
        sentTimes[0] = time;
        sentPositions[0] = p;
        sentOrientations[0] = q;
        previousEstimatedVelocity = estimatedVelocity;
        // Unsigned 32-bit difference: stays right across the wrap of the millisecond clock.
        uint32_t elapsedMs = static_cast<uint32_t>(time) - sentTimes[1];
        // Two broadcasts in the same millisecond give zero velocity instead of a division by zero.
        if (elapsedMs == 0) {
            estimatedVelocity = Vector3();
        } else {
            // Example: broadcasts 2 units apart and 500 ms apart give 2 * (1000 / 500) = 4 units
            // per second.
            estimatedVelocity =
                (sentPositions[0] - sentPositions[1]) * (1000.0f / static_cast<float>(elapsedMs));
        }
    }

    velocityChange = estimatedVelocity - previousEstimatedVelocity;
    correction = sentPositions[0] - predictedPosition;

    // Example: a correction of length 12 exceeds 10, so the model jumps to p with every velocity
    // zeroed and no blend offset.
    if (correction.length() > snapDistance) {
        restartHistory(time, p, q);
        predictedPosition = p;
        estimatedVelocity = Vector3();
        correction = Vector3();
        previousEstimatedVelocity = Vector3();
    }

    predictedVelocity = estimatedVelocity;
    blendStart = predictedPosition;
    blendTime = 0.0f;
}
