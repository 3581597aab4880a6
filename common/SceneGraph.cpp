/*
 * Keeps one root Transform plus lookup indexes: lists per type, a map by id, and for players maps
 * keyed by TCP socket pointer and by UDP key. Removal is deferred. addToRemoveList queues a node
 * along with the list that holds it. applyRemoveList later unlinks it, drops the node and its
 * whole subtree from every index, destroys its children and deletes it. Pointers returned by the
 * lookups stay valid until applyRemoveList runs.
 */
#include "SceneGraph.h"

#include <algorithm>

namespace {

// Erases the first element of `list` that points to `t`, if any.
void eraseFirst(TransformList& list, Transform* t) {
    auto it = std::find(list.begin(), list.end(), t);
    if (it != list.end()) {
        list.erase(it);
    }
}

} // namespace

SceneGraph* SceneGraph::getInstance() {
    // Built on the first call; function-local static initialisation runs once even with concurrent
    // callers. The instance is never deleted, so the destructor does not run at program exit.
    static SceneGraph* instance = new SceneGraph();
    return instance;
}

SceneGraph::SceneGraph() : Transform(0ULL) {}

SceneGraph::~SceneGraph() {
    destroyChildren();
}

// Only players get the two connection maps; the keys are remembered so unregister can find those
// entries later. A second object under the same id, TCP or UDP key replaces the earlier map entry.
void SceneGraph::addTransformToType(Transform* t, int type) {
    TransformList* list = getListOfType(type);
    if (list != nullptr) {
        list->push_back(t);
    } else {
        typeLists.emplace_back(type, TransformList{t});
    }

    if (type == SceneGraphType::PLAYER) {
        ConnectionKeys keys{t->getTCPid(), t->getUDPid()};
        objectsByTCPid[keys.tcp] = t;
        objectsByUDPid[keys.udp] = t;
        connectionKeys[t] = keys;
    }
    objectsById[static_cast<long long>(t->id)] = t;
}

// A linear scan over the type lists; the type list is expected to stay short.
TransformList* SceneGraph::getListOfType(int type) {
    for (auto& entry : typeLists) {
        if (entry.first == type) {
            return &entry.second;
        }
    }
    return nullptr;
}

std::size_t SceneGraph::countOfType(int type) {
    TransformList* list = getListOfType(type);
    return list ? list->size() : 0;
}

Transform* SceneGraph::getOBjectById(long long id) {
    auto it = objectsById.find(id);
    return it == objectsById.end() ? nullptr : it->second;
}

Transform* SceneGraph::getObjectByTCPid(void* socket) {
    auto it = objectsByTCPid.find(socket);
    return it == objectsByTCPid.end() ? nullptr : it->second;
}

Transform* SceneGraph::getObjectByUDPid(long long key) {
    auto it = objectsByUDPid.find(key);
    return it == objectsByUDPid.end() ? nullptr : it->second;
}

void SceneGraph::addToRemoveList(Transform* t) {
    // Needs t->parent to be non-null; the node is queued for removal from its parent's child list.
    addToRemoveList(&t->parent->children, t);
}

void SceneGraph::addToRemoveList(TransformList* list, Transform* t) {
    // A node queued twice is ignored, so it is deleted only once. Nodes bound for the same list
    // share one entry.
    if (std::find(removeList.begin(), removeList.end(), t) != removeList.end()) {
        return;
    }
    auto pending = std::find_if(removeFromLists.begin(), removeFromLists.end(),
                                [list](const auto& entry) { return entry.first == list; });
    if (pending != removeFromLists.end()) {
        pending->second.push_back(t);
    } else {
        removeFromLists.emplace_back(list, TransformList{t});
    }
    removeList.push_back(t);
}

// Runs unlinking for every queued node before any deletion, so a queued list owned by a node that
// is itself removed is edited while it still exists.
void SceneGraph::applyRemoveList() {
    // Unlink first, while every list named here is still alive.
    for (auto& entry : removeFromLists) {
        for (Transform* t : entry.second) {
            eraseFirst(*entry.first, t);
        }
    }
    for (Transform* t : removeList) {
        unregister(t);
        // The subtree dies with the node; leaving it indexed would leave dangling entries.
        unregisterDescendants(t);
        t->destroyChildren();
        delete t;
    }
    removeFromLists.clear();
    removeList.clear();
}

void SceneGraph::unregister(Transform* t) {
    // A type of -1 means the node was never put in a type list.
    if (t->type != -1) {
        TransformList* list = getListOfType(t->type);
        if (list != nullptr) {
            eraseFirst(*list, t);
        }
    }

    auto keys = connectionKeys.find(t);
    if (keys != connectionKeys.end()) {
        // Only the entry that still names this object: a newer player under the same key
        // stays reachable.
        auto tcp = objectsByTCPid.find(keys->second.tcp);
        if (tcp != objectsByTCPid.end() && tcp->second == t) {
            objectsByTCPid.erase(tcp);
        }
        auto udp = objectsByUDPid.find(keys->second.udp);
        if (udp != objectsByUDPid.end() && udp->second == t) {
            objectsByUDPid.erase(udp);
        }
        connectionKeys.erase(keys);
    }

    objectsById.erase(static_cast<long long>(t->id));
}

void SceneGraph::unregisterDescendants(Transform* t) {
    // Post-order: each child's own subtree is dropped from the indexes before the child itself.
    for (Transform* child : t->children) {
        unregisterDescendants(child);
        unregister(child);
    }
}
