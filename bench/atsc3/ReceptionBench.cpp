#include "bench/support/AllocationCounter.h"
#include "support/Atsc3Sender.h"
#include "support/Slices.h"

#include <vyr/atsc3/receiver/Atsc3Container.h>

namespace Vyr::Bench {
namespace {

using namespace Test::Atsc3;

/// Sixty pictures of 25 kB, about what a service of 12 Mbit/s sends in a second.
Segment MakeSecond()
{
    constexpr size_t PICTURE_SIZE = 25'000;
    std::vector<Test::Bytes> pictures;
    for (unsigned i = 0; i < 60; ++i)
        pictures.push_back(Test::Join({Be(4, {PICTURE_SIZE + 2}), {0x02, 0x01}, Test::RandomBytes(PICTURE_SIZE, i)}));
    return MakeSegment(GeneratedSegments()[0].init, pictures, 1);
}

/// From IP packets through the queue to access units. "channels" is how many full RF channels that amounts to, by the
/// processor time of both threads.
void Receive(benchmark::State& state, int protocol)
{
    std::vector<Segment> const segments(10, MakeSecond());
    std::vector<IpPacket> packets;
    double bits = 0;
    for (auto const& packet :
         Broadcast(1, protocol, protocol == Route ? RoutePackets(35, segments) : MmtpPackets(35, segments))) {
        packets.emplace_back(Test::ToSlice(packet));
        bits += 8.0 * static_cast<double>(packet.size());
    }

    size_t unitCount = 0;
    auto const processor = std::make_shared<Atsc3Processor>(nullptr, true);
    Atsc3Container container(processor, true);
    container.SubscribeAccessUnit([&](unsigned, unsigned, AccessUnit const&) { ++unitCount; });
    container.Start();

    AllocationCounter const allocations;
    for (auto _ : state) {
        for (IpPacket const& packet : packets)
            processor->HandleIpPacket(packet);
        processor->Stop(); // drains the queue
        processor->Start();
    }
    allocations.Report(state);
    if (unitCount != 600 * static_cast<size_t>(state.iterations()))
        state.SkipWithError("pictures were lost");

    constexpr double CHANNEL_BITRATE = Atsc3Processor::MAX_RF_BITRATE_MBITS * Atsc3Processor::BITS_PER_MBIT;
    state.counters["packets"] = static_cast<double>(packets.size());
    state.counters["channels"] = {bits / CHANNEL_BITRATE, benchmark::Counter::kIsIterationInvariantRate};
}

BENCHMARK_CAPTURE(Receive, Route, Route)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Receive, Mmtp, Mmtp)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
