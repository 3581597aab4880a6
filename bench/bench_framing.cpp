// Cost of framing the most frequent message (ObjectUpdate) and of splitting a
// received run of such frames, as the sender and receiver do every tick.
#include "MessageSerializer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

Ombrix::ObjectUpdate typicalUpdate(uint64_t id) {
    Ombrix::ObjectUpdate m;
    m.set_id(0x0000000100000000ULL | id);
    m.set_timestamp(1234567890u);
    m.mutable_position()->set_x(123.25f);
    m.mutable_position()->set_y(-45.5f);
    m.mutable_position()->set_z(678.75f);
    m.mutable_orientation()->set_x(0.1f);
    m.mutable_orientation()->set_y(0.2f);
    m.mutable_orientation()->set_z(0.3f);
    m.mutable_orientation()->set_w(0.927f);
    return m;
}

// Frames back to back up to about one outgoing buffer (1000 bytes).
std::string updateRun(int frames) {
    std::string run;
    for (int i = 0; i < frames; ++i) {
        run += MessageSerializer::serializeMessage(typicalUpdate(i));
    }
    return run;
}

void BM_SerializeObjectUpdate(benchmark::State& state) {
    Ombrix::ObjectUpdate m = typicalUpdate(7);
    for (auto _ : state) {
        std::string frame = MessageSerializer::serializeMessage(m);
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_bytes"] = MessageSerializer::serializeMessage(m).size();
}
BENCHMARK(BM_SerializeObjectUpdate);

void BM_SplitObjectUpdateRun(benchmark::State& state) {
    const std::string run = updateRun(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string leftovers;
        auto events = MessageSerializer::deserializeMessageArray(
            run.data(), static_cast<uint32_t>(run.size()), &leftovers);
        benchmark::DoNotOptimize(events);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * run.size());
}
BENCHMARK(BM_SplitObjectUpdateRun)->Arg(1)->Arg(20);

// A TCP stream cut in the middle of a frame: the tail is carried to the next read.
void BM_SplitRunCutInTwo(benchmark::State& state) {
    const std::string run = updateRun(20);
    const uint32_t cut = static_cast<uint32_t>(run.size() / 2 + 3);
    for (auto _ : state) {
        std::string leftovers;
        auto first = MessageSerializer::deserializeMessageArray(run.data(), cut, &leftovers);
        auto second = MessageSerializer::deserializeMessageArray(
            run.data() + cut, static_cast<uint32_t>(run.size() - cut), &leftovers);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
    state.SetItemsProcessed(state.iterations() * 20);
    state.SetBytesProcessed(state.iterations() * run.size());
}
BENCHMARK(BM_SplitRunCutInTwo);

} // namespace
