#pragma once

#include "Quaternion.h"
#include "Vector3.h"

#include "Object.pb.h"

// Copies between the math types and their wire messages. Orientation goes by
// component name: the wire order is x, y, z, w, the Quaternion keeps w first.
class WireConversion {
public:
    static void fill(Ombrix::Position* out, const Vector3& v);
    static void fill(Ombrix::Orientation* out, const Quaternion& q);
    static Quaternion toQuaternion(const Ombrix::Orientation& in);
};
