/*
 * Compares IpPayloadReceive with a bare recv loop under the same load. Each benchmark opens its
 * receivers on consecutive ports and then calls SendAndMeasure, which sends from the calling
 * thread and compares its own count with the atomic one that the receivers raise. Sending on the
 * calling thread is what lets its CPU time be subtracted from that of the process.
 */
#include "bench/support/AllocationCounter.h"
#include "bench/support/CpuTime.h"
#include "support/Network.h"
#include "support/Udp.h"
#include "support/Wait.h"

#include <qen/Datagram.h>

#include <sys/socket.h>

// One second of 1 Gbit/s in 1316-byte datagrams on loopback, spread over some sockets. "lost" should be 0;
// "cpu%" is what receiving took of one core, the sender's thread left out.

namespace Vyr::Bench {
namespace {

constexpr size_t DATAGRAM_SIZE = 1316;
// 95,000 x 1316 bytes x 8 is 1,000,160,000 bits. The number is also a multiple of BURST, so the
// loop's 11,875 bursts send exactly this many.
constexpr uint64_t DATAGRAMS_PER_SECOND = 95'000;
constexpr size_t BURST = 8;
constexpr int SOCKET_BUFFER_SIZE = 4 << 20;

Qen::CIpAddress const LOOPBACK(0x7F000001);

void SendAndMeasure(benchmark::State& state, uint16_t firstPort, std::atomic<uint64_t> const& received)
{
    std::vector<Qen::CDatagramTransmit> senders;
    for (int i = 0; i < state.range(0); ++i)
        senders.emplace_back(LOOPBACK, firstPort + i);
    Test::Bytes const datagram(DATAGRAM_SIZE);
    std::vector<ByteView> const burst(BURST, datagram);

    AllocationCounter const allocations;
    double const cpuBefore = OtherThreadsCpuSeconds();
    uint64_t const start = Qen::Time::GetTicks1M();
    uint64_t sent = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < DATAGRAMS_PER_SECOND / BURST; ++i) {
            // The count of sent datagrams runs on over the iterations, and so does the schedule:
            // the second iteration begins at 95,000, one second after the start.
            Qen::CThread::SleepUntil(start + sent * 1'000'000 / DATAGRAMS_PER_SECOND);
            senders[i % senders.size()].WriteBatch(burst);
            sent += BURST;
        }
    }
    // Taken before the wait for stragglers, which would otherwise lower the rate.
    double const seconds = static_cast<double>(Qen::Time::GetTicks1M() - start) * 1e-6;
    std::ignore = Test::WaitFor([&] { return received == sent; }, std::chrono::seconds(1));

    state.counters["Mbit/s"] = static_cast<double>(received * DATAGRAM_SIZE * 8) / seconds * 1e-6;
    state.counters["lost"] = static_cast<double>(sent - received);
    state.counters["cpu%"] = (OtherThreadsCpuSeconds() - cpuBefore) / seconds * 100;
    allocations.Report(state);
}

void ReceiveOneGigabit(benchmark::State& state)
{
    uint16_t const firstPort = Test::FreeUdpPort(state.range(0));
    // Declared before the receivers, and so still alive while they are being destroyed.
    std::atomic<uint64_t> received = 0;
    std::vector<IpPayloadReceive> receivers(state.range(0));
    for (uint16_t port = firstPort; IpPayloadReceive & receiver : receivers) {
        receiver.Subscribe([&](ByteSlice, uint64_t) { ++received; });
        receiver.SetSocketBufferSize(SOCKET_BUFFER_SIZE);
        receiver.ConfigureIp(Test::LoopbackConfig(port++));
        receiver.Start();
    }
    SendAndMeasure(state, firstPort, received);
}

/// The peer: a thread for each socket that calls recv and does nothing else.
void ReceiveOneGigabitByBareRecv(benchmark::State& state)
{
    uint16_t const firstPort = Test::FreeUdpPort(state.range(0));
    std::atomic<uint64_t> received = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < state.range(0); ++i) {
        Qen::CDatagramReceive socket(LOOPBACK, firstPort + i);
        // Read before the socket moves into the thread's lambda, which then keeps the descriptor
        // open for as long as the thread runs.
        int const fd = socket.GetDescriptor();
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SOCKET_BUFFER_SIZE, sizeof SOCKET_BUFFER_SIZE);
        threads.emplace_back([&, fd, socket = std::move(socket)](std::stop_token stop) {
            // The destructor of jthread requests a stop and joins. With the sender silent, recv
            // would block for ever, so the stop request shuts down the reading side to wake it.
            std::stop_callback const wake(stop, [fd] { shutdown(fd, SHUT_RD); });
            char buffer[IpPayloadReceive::MAX_DATAGRAM_SIZE];
            // Adds one for a datagram and nothing when recv fails or returns zero on the way out.
            while (!stop.stop_requested())
                received += recv(fd, buffer, sizeof buffer, 0) > 0;
        });
    }
    SendAndMeasure(state, firstPort, received);
}

BENCHMARK(ReceiveOneGigabit)->Arg(1)->Arg(32)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReceiveOneGigabitByBareRecv)->Arg(1)->Arg(32)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
