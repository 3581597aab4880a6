#pragma once

#include "Transform.h"

// Pairwise collision test between two object lists, with no spatial partitioning: the cost is
// the product of the list sizes.
class CollisionHandler {
public:
    // Tests every object of `first` against every object of `second`, in list order, and tells
    // both partners of each contact, the first list's object first. Every element must be a
    // CollisionObject. A null list (a type never attached) tests nothing.
    static void handleCollissionsBetween(TransformList* first, TransformList* second);
};
