#include "bench/support/AllocationCounter.h"
#include "support/Slices.h"

#include <vyr/ca/biss/Biss1Descrambler.h>
#include <vyr/ca/biss/Biss2Descrambler.h>

extern "C" {
#include <dvbcsa/dvbcsa.h>
}

namespace Vyr::Bench {
namespace {

/// Hands the step scrambled packets with full payloads, and reports the rate of the transport stream.
template <typename Step>
void Measure(benchmark::State& state, Step const& step)
{
    std::vector<TsPacket> packets;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        TsPacket& packet = packets.emplace_back(Test::ToSlice(Test::RandomBytes(TsPacket::SIZE, seed)));
        packet.InitHeader(0x100, false);
        packet.SetScrambleControl(2);
    }
    step(packets.front()); // sets the keys up

    AllocationCounter const allocations;
    for (auto _ : state)
        for (TsPacket const& packet : packets)
            step(packet);
    allocations.Report(state);
    state.counters["bits"] = {packets.size() * TsPacket::SIZE * 8.0, benchmark::Counter::kIsIterationInvariantRate};
}

/// The peer of DescrambleBiss1: the cipher alone, in place.
void BareDvbCsa(benchmark::State& state)
{
    dvbcsa_key_t* const key = dvbcsa_key_alloc();
    dvbcsa_key_set(Test::RandomBytes(8).data(), key);
    Measure(state, [&](TsPacket const& packet) {
        dvbcsa_decrypt(key, packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE, TsPacket::MAX_PAYLOAD_SIZE);
    });
    dvbcsa_key_free(key);
}

void DescrambleBiss1(benchmark::State& state)
{
    Biss1Descrambler biss;
    biss.Configure({Biss1Descrambler::Mode_e::Biss1, Test::ToSlice(Test::RandomBytes(6))});
    Measure(state, [&](TsPacket const& packet) { benchmark::DoNotOptimize(biss.DescramblePacket(packet)); });
}

void DescrambleBiss2(benchmark::State& state)
{
    Biss2Descrambler biss;
    biss.Configure({Biss2Descrambler::Mode_e::ClearSessionWord, Test::ToSlice(Test::RandomBytes(16))});
    Measure(state, [&](TsPacket const& packet) { benchmark::DoNotOptimize(biss.DescramblePacket(packet, 0)); });
}

BENCHMARK(BareDvbCsa);
BENCHMARK(DescrambleBiss1);
BENCHMARK(DescrambleBiss2);

} // namespace
} // namespace Vyr::Bench
