/*
 * Times small hand-overs, some next to a plainer peer: a delegate call against std::function, a
 * pool buffer against a fresh heap slice, and bursts of events posted to the precise scheduler.
 * Each benchmark prepares its objects and passes one step to Measure, which runs it as the timed
 * loop and reports the heap allocations made meanwhile, so the preparation counts in neither
 * figure.
 */
#include "bench/support/AllocationCounter.h"

#include <qen/Delegate.h>
#include <vyr/foundation/sched/BufferPool.h>
#include <vyr/foundation/sched/PreciseScheduler.h>

#include <functional>

namespace Vyr::Bench {
namespace {

struct Sink {
    [[gnu::noinline]] void Put(ByteSlice const& packet) { bytes += packet.size(); }

    size_t bytes = 0;
};

template <typename Step>
void Measure(benchmark::State& state, Step const& step)
{
    AllocationCounter const allocations;
    for (auto _ : state)
        step();
    allocations.Report(state);
}

void DeliverToSubscribers(benchmark::State& state)
{
    Sink sink;
    Qen::CDelegate<void(ByteSlice const&)> output;
    for (int64_t i = 0; i < state.range(0); ++i)
        output.Subscribe({&sink, &Sink::Put});
    ByteSlice const packet(188);
    Measure(state, [&] { output(packet); });
}
BENCHMARK(DeliverToSubscribers)->Arg(1)->Arg(4);

/// The peer of a delivery to one subscriber.
void CallStdFunction(benchmark::State& state)
{
    Sink sink;
    std::function<void(ByteSlice const&)> output = [&sink](ByteSlice const& packet) { sink.Put(packet); };
    // Letting the address escape keeps the compiler from assuming which callable is held and
    // inlining the call.
    benchmark::DoNotOptimize(&output);
    ByteSlice const packet(188);
    Measure(state, [&] { output(packet); });
}
BENCHMARK(CallStdFunction);

void BufferFromPool(benchmark::State& state)
{
    BufferPool pool(1000, 9022);
    Measure(state, [&] { benchmark::DoNotOptimize(pool.GetBuffer().data()); });
}
BENCHMARK(BufferFromPool);

void BufferFromHeap(benchmark::State& state)
{
    Measure(state, [] { benchmark::DoNotOptimize(ByteSlice(9022).data()); });
}
BENCHMARK(BufferFromHeap);

/// Posts a burst that spans rings, and waits until it has run.
void PostPreciseEvents(benchmark::State& state)
{
    constexpr int BURST = 4096;
    std::atomic<int> pending = 0;
    auto const burst = [&] {
        // Set before the first post, since an event may count down while others are still being
        // posted.
        pending = BURST;
        for (int i = 0; i < BURST; ++i)
            PreciseScheduler::GetInstance().ScheduleEvent([&pending](uint64_t&) { --pending; }, 1);
        while (pending != 0)
            Qen::CThread::Sleep(1);
    };
    // These bursts run before Measure creates its counter, so what they allocate stays out of
    // "allocs".
    for (int warmUp = 0; warmUp < 8; ++warmUp)
        burst();
    Measure(state, burst);
    state.SetItemsProcessed(state.iterations() * BURST);
}
BENCHMARK(PostPreciseEvents)->Iterations(200);

} // namespace
} // namespace Vyr::Bench
