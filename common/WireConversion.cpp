/*
 * Copies vector and quaternion components to and from the protobuf position and orientation
 * messages, one field at a time by name.
 */
#include "WireConversion.h"

void WireConversion::fill(Ombrix::Position* out, const Vector3& v) {
    out->set_x(v.x);
    out->set_y(v.y);
    out->set_z(v.z);
}

void WireConversion::fill(Ombrix::Orientation* out, const Quaternion& q) {
    out->set_x(q.x);
    out->set_y(q.y);
    out->set_z(q.z);
    out->set_w(q.w);
}

Quaternion WireConversion::toQuaternion(const Ombrix::Orientation& in) {
    return Quaternion(in.w(), in.x(), in.y(), in.z());
}
