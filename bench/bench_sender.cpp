// Cost of the packet sender's per-tick work with 32 players: framing object
// updates into the queues, and the flush that writes them to loopback UDP.
#include "PacketSender.h"

#include "General.h"
#include "Player.h"
#include "SceneGraph.h"
#include "SceneGraphType.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <vector>

namespace {

constexpr int kPlayers = 32;

using boost::asio::ip::udp;

// 32 attached players whose datagrams go to one loopback socket that is never
// read (the kernel drops what does not fit; sends still succeed).
class World {
public:
    World() : sink(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        PacketSender::getInstance()->init(io);
        General::getInstance()->spawnType = 2;
        for (int i = 0; i < kPlayers; ++i) {
            auto* player = new Player(1u, 2u + i, i % 2 == 1, 100);
            player->udpEndpoint = sink.local_endpoint();
            player->qport = static_cast<uint16_t>(2 + i);
            SceneGraph::getInstance()->attach(player);
            players.push_back(player);
        }
    }

    static Ombrix::ObjectUpdate updateOf(const Player& player) {
        Ombrix::ObjectUpdate update;
        update.set_id(player.id);
        auto* p = update.mutable_position();
        p->set_x(player.position.x);
        p->set_y(player.position.y);
        p->set_z(player.position.z);
        auto* o = update.mutable_orientation();
        o->set_x(player.orientation.x);
        o->set_y(player.orientation.y);
        o->set_z(player.orientation.z);
        o->set_w(player.orientation.w);
        return update;
    }

    boost::asio::io_service io;
    udp::socket sink;
    std::vector<Player*> players;
};

World& world() {
    static World* instance = new World();
    return *instance;
}

std::vector<Ombrix::ObjectUpdate> allUpdates(World& w) {
    std::vector<Ombrix::ObjectUpdate> updates;
    for (Player* player : w.players) {
        updates.push_back(World::updateOf(*player));
    }
    return updates;
}

// Every ship broadcasts its update and gets one queued for itself: what one
// busy tick produces. The queues are emptied (sent) outside the timing.
void BM_QueueAndBroadcastUpdates(benchmark::State& state) {
    World& w = world();
    PacketSender* sender = PacketSender::getInstance();
    std::vector<Ombrix::ObjectUpdate> updates = allUpdates(w);
    for (auto _ : state) {
        for (int i = 0; i < kPlayers; ++i) {
            sender->broadcast(updates[i]);
            sender->queue(updates[i], *w.players[i]);
        }
        state.PauseTiming();
        sender->sendQueuedMessages();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPlayers * 2);
}
BENCHMARK(BM_QueueAndBroadcastUpdates);

// The flush of that tick: 32 per-player datagrams plus every broadcast buffer
// to each of the 32 players.
void BM_FlushUpdates(benchmark::State& state) {
    World& w = world();
    PacketSender* sender = PacketSender::getInstance();
    std::vector<Ombrix::ObjectUpdate> updates = allUpdates(w);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kPlayers; ++i) {
            sender->broadcast(updates[i]);
            sender->queue(updates[i], *w.players[i]);
        }
        state.ResumeTiming();
        sender->sendQueuedMessages();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlushUpdates);

} // namespace
