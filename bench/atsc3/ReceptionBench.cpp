#include "bench/support/AllocationCounter.h"
#include "support/Atsc3Sender.h"
#include "support/Slices.h"

#include <vyr/atsc3/receiver/Atsc3Container.h>

#include <fstream>

#include <unistd.h>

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

/// The service lists of 256 groups of 256 services, one datagram from each, and then each of those datagrams again,
/// 1000 in each iteration. "us/datagram" is the processor time of both threads for an unchanged list, and "MB" what the
/// process grew by while it took the 256 lists.
void UnchangedServiceLists(benchmark::State& state)
{
    constexpr unsigned GROUPS = 256;
    constexpr unsigned SERVICES = 256;
    constexpr size_t DATAGRAMS = 1000;
    std::vector<IpPacket> lists;
    for (unsigned group = 0; group < GROUPS; ++group) {
        std::string services;
        for (unsigned i = 0; i < SERVICES; ++i)
            services += ServiceElement(group * SERVICES + i + 1, i % 2 == 0 ? Route : Mmtp);
        lists.emplace_back(Test::ToSlice(Ip(Lls, LlsPayload(services, 1, static_cast<uint8_t>(group)))));
    }

    auto const processor = std::make_shared<Atsc3Processor>(nullptr, true);
    Atsc3Container container(processor, true);
    container.SubscribeAccessUnit([](unsigned, unsigned, AccessUnit const&) {});
    container.Start();
    auto const resident = [] { // in MB
        std::ifstream statm("/proc/self/statm");
        double pages = 0;
        statm >> pages >> pages;
        return pages * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
    };
    double const before = resident();
    for (IpPacket const& list : lists)
        processor->HandleIpPacket(list);
    processor->Stop();
    processor->Start();
    double const grown = resident() - before;

    AllocationCounter const allocations;
    for (auto _ : state) {
        for (size_t i = 0; i < DATAGRAMS; ++i)
            processor->HandleIpPacket(lists[i % lists.size()]);
        processor->Stop();
        processor->Start();
    }
    allocations.Report(state);
    state.counters["us/datagram"] = {static_cast<double>(DATAGRAMS) * 1e-6,
                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert};
    state.counters["MB"] = grown;
}

BENCHMARK(UnchangedServiceLists)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Receive, Route, Route)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Receive, Mmtp, Mmtp)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
