/*
 * Protects a media stream with row and column FEC, withholds one media packet in every hundred
 * from the corrector and reports how many stay lost. The first benchmark joins generator and
 * corrector by direct calls; the second sends media and both FEC streams through sockets of their
 * own, with a reorderer before the corrector. In both, the generator also sees the withheld
 * packets, as its FEC must cover them.
 */
#include "bench/support/AllocationCounter.h"
#include "support/Network.h"
#include "support/Rtp.h"
#include "support/Udp.h"
#include "support/Wait.h"

#include <qen/Datagram.h>
#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/FecGenerator.h>
#include <vyr/net/repair/RtpCorrector.h>

namespace Vyr::Bench {
namespace {

constexpr size_t PAYLOAD_SIZE = 1316;

/// A 10 x 10 matrix is generated, and repairs one loss in every hundred packets.
void GenerateAndRepairFec(benchmark::State& state)
{
    std::vector<RtpPacketPtr> packets;
    for (auto const& datagram : Test::RtpStream(Test::RandomBytes(2000 * PAYLOAD_SIZE)))
        packets.push_back(Test::Arrived(datagram));

    FecCorrector corrector;
    FecGenerator generator(10, 10);
    // The callback lends a reference while the corrector takes a shared pointer, so each FEC
    // packet is copied, and these copies count in "allocs".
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
        // Ends the pass before the same packets come round again with the same sequence numbers.
        corrector.Drain(false);
    }
    allocations.Report(state);
    state.SetBytesProcessed(state.iterations() * packets.size() * PAYLOAD_SIZE);
    state.counters["lost"] = static_cast<double>(corrector.GetStatus(false).LostPackets);
}

/// The same for a second at the given Mbit/s over three sockets, whose threads overtake each other.
void RepairFromThreeSockets(benchmark::State& state)
{
    FecCorrector corrector;
    RtpCorrector reorderer;
    Qen::CFunctor<void(RtpPacketPtr)> const inputs[] = {{&reorderer, &RtpCorrector::AddPacket},
                                                        {&corrector, &FecCorrector::AddFecStream1Packet},
                                                        {&corrector, &FecCorrector::AddFecStream2Packet}};
    uint16_t const port = Test::FreeUdpPort(3);
    // Rises by what Write returns and falls by one for each datagram handled. A receiver can count
    // down before the sender's addition lands, so the value may dip below zero and has to be
    // signed.
    std::atomic<int64_t> inFlight = 0;
    std::array<IpPayloadReceive, 3> receivers;
    // The FEC threads may lag behind the media thread, so both FEC receivers are told to deliver
    // what they have queued before a media packet goes on to the corrector.
    reorderer.Subscribe([&](RtpPacketPtr media) {
        receivers[1].DeliverQueued();
        receivers[2].DeliverQueued();
        corrector.AddMediaStreamPacket(std::move(media));
    });
    std::vector<Qen::CDatagramTransmit> senders;
    for (size_t i = 0; i < receivers.size(); ++i) {
        // The index is captured by value because the callback runs after the loop variable is
        // gone. The count falls after the packet has been handed on, so zero also means that the
        // handling is done.
        receivers[i].Subscribe([&, i](ByteSlice datagram, uint64_t arrival) {
            inputs[i](std::make_shared<ArrivalRtpPacket>(datagram, arrival));
            --inFlight;
        });
        receivers[i].SetSocketBufferSize(4 << 20);
        receivers[i].ConfigureIp(Test::LoopbackConfig(port + i));
        receivers[i].Start();
        senders.emplace_back(Qen::CIpAddress("127.0.0.1"), port + i);
    }
    auto const send = [&](size_t stream, RtpPacket const& packet) {
        inFlight += senders[stream].Write(packet.GetData());
    };
    FecGenerator generator(10, 10);
    generator.SubscribeColFecPacket([&](RtpPacket const& fec, uint64_t) { send(1, fec); });
    generator.SubscribeRowFecPacket([&](RtpPacket const& fec, uint64_t) { send(2, fec); });

    RtpPacket packet(ByteSlice::CopyOf(Test::RtpBytes({}, Test::RandomBytes(PAYLOAD_SIZE))));
    // Rounded down to whole matrices of 100 packets, so that the last loss gets its FEC too. At
    // 100 Mbit/s, 100,000,000 / 10,528 bits gives 9498, which becomes 9400.
    uint64_t const count = state.range(0) * 1'000'000 / (PAYLOAD_SIZE * 8) / 100 * 100;
    for (auto _ : state) {
        uint64_t const start = Qen::Time::GetTicks1M();
        for (uint64_t i = 0; i < count; ++i) {
            Qen::CThread::SleepUntil(start + i * 1'000'000 / count);
            packet.SetSequenceNumber(static_cast<uint16_t>(i));
            // The loss is chosen by the running index, as the 16-bit sequence number wraps and
            // 65,536 is no multiple of 100: index 65,542 is withheld, though its sequence number
            // is 6.
            if (i % 100 != 42)
                send(0, packet);
            generator.RtpPacketProcess(packet, 0);
        }
    }
    std::ignore = Test::WaitFor([&] { return inFlight == 0; }, std::chrono::seconds(1));
    for (IpPayloadReceive& receiver : receivers)
        receiver.Stop();
    // The order matters: draining the reorderer passes its last media packets to the corrector,
    // which must have them before it is drained itself.
    reorderer.Drain();
    corrector.Drain(false);
    auto const status = corrector.GetStatus(false);
    state.counters["repaired"] = static_cast<double>(status.CorrectedPackets);
    state.counters["lost"] = static_cast<double>(status.LostPackets);
    state.counters["not received"] = static_cast<double>(inFlight);
}

BENCHMARK(GenerateAndRepairFec);
BENCHMARK(RepairFromThreeSockets)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
