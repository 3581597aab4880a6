/*
 * Nested loops over two lists test every pair, and each contact calls collisionResponse on both
 * objects. An n-by-m pair set costs n·m tests.
 */
#include "CollisionHandler.h"

#include "CollisionObject.h"

void CollisionHandler::handleCollissionsBetween(TransformList* first, TransformList* second) {
    if (first == nullptr || second == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < first->size(); ++i) {
        auto* a = static_cast<CollisionObject*>((*first)[i]);
        for (std::size_t j = 0; j < second->size(); ++j) {
            auto* b = static_cast<CollisionObject*>((*second)[j]);
            if (a->collidesWith(*b)) {
                // Both responses run for a contact, and the pair is not tested again afterwards.
                a->collisionResponse(b);
                b->collisionResponse(a);
            }
        }
    }
}
