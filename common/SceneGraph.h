#pragma once

#include "SceneGraphType.h"
#include "Transform.h"

#include <list>
#include <unordered_map>
#include <utility>

// Root of the world and its registry: every world object is attached to it, listed by type,
// indexed by object id and (players only) by connection, and deleted only through the remove
// list, which the game tick applies once at the end of each tick.
class SceneGraph : public Transform {
public:
    static SceneGraph* getInstance();

    // Registers `t` in the list of `type` (created on first use) and the indexes. `type` is a
    // SceneGraphType value, or -1 for a node that has none.
    void addTransformToType(Transform* t, int type);

    // Null when no object of that type was ever attached; the list lives as long as the graph.
    TransformList* getListOfType(int type);
    // Entries of that list; 0 when there is none.
    std::size_t countOfType(int type);

    Transform* getOBjectById(long long id);
    Transform* getObjectByTCPid(void* socket);
    Transform* getObjectByUDPid(long long key);

    // Schedules an attached object to be taken out of its parent and deleted.
    void addToRemoveList(Transform* t);
    // Schedules `t` to be taken out of `list` and deleted; a second request is ignored.
    void addToRemoveList(TransformList* list, Transform* t);
    // Unlinks, unregisters and deletes everything scheduled since the last call.
    void applyRemoveList();

    ~SceneGraph() override;

private:
    SceneGraph();

    // Takes `t` out of its type list and the indexes.
    void unregister(Transform* t);
    void unregisterDescendants(Transform* t);

    // The keys a player was indexed under when attached; they are erased under these even if
    // the player's connection fields have changed since.
    struct ConnectionKeys {
        void* tcp;
        long long udp;
    };

    std::list<std::pair<TransformList*, TransformList>> removeFromLists;
    TransformList removeList;
    // std::list keeps the addresses handed out by getListOfType valid as types are added.
    std::list<std::pair<int, TransformList>> typeLists;
    std::unordered_map<void*, Transform*> objectsByTCPid;
    std::unordered_map<long long, Transform*> objectsByUDPid;
    std::unordered_map<long long, Transform*> objectsById;
    std::unordered_map<Transform*, ConnectionKeys> connectionKeys;
};
