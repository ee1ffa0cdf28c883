#include "bench/support/AllocationCounter.h"
#include "support/Rtp.h"

#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/FecGenerator.h>

namespace Vyr::Bench {
namespace {

/// A 10 x 10 matrix is generated, and repairs one loss in every hundred packets.
void GenerateAndRepairFec(benchmark::State& state)
{
    constexpr size_t PAYLOAD_SIZE = 1316;
    std::vector<RtpPacketPtr> packets;
    for (auto const& datagram : Test::RtpStream(Test::RandomBytes(2000 * PAYLOAD_SIZE)))
        packets.push_back(Test::Arrived(datagram));

    FecCorrector corrector;
    FecGenerator generator(10, 10);
    generator.SubscribeColFecPacket(
        [&](RtpPacket const& fec, uint64_t) { corrector.AddFecStream1Packet(std::make_shared<RtpPacket>(fec)); });
    generator.SubscribeRowFecPacket(
        [&](RtpPacket const& fec, uint64_t) { corrector.AddFecStream2Packet(std::make_shared<RtpPacket>(fec)); });

    AllocationCounter const allocations;
    for (auto _ : state) {
        for (auto const& packet : packets) {
            if (packet->GetSequenceNumber() % 100 != 42)
                corrector.AddMediaStreamPacket(packet);
            generator.RtpPacketProcess(*packet, 0);
        }
        corrector.Drain(false);
    }
    allocations.Report(state);
    state.SetBytesProcessed(state.iterations() * packets.size() * PAYLOAD_SIZE);
    state.counters["lost"] = static_cast<double>(corrector.GetStatus(false).LostPackets);
}

BENCHMARK(GenerateAndRepairFec);

} // namespace
} // namespace Vyr::Bench
