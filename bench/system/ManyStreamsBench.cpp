/*
 * Measures what a received RTP stream costs in CPU time from its socket to its access units, with
 * 1 to 64 streams at once. One generated stream first goes straight through a reference
 * demultiplexer, whose counts show what each channel should reach. Up to eight threads then send
 * the same datagrams to all channels, each with its own socket input and demultiplexer, and the
 * shortfall against the reference is reported as loss.
 */
#include "bench/support/CpuTime.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Network.h"
#include "support/Rtp.h"
#include "support/TsPlayback.h"
#include "support/Udp.h"
#include "support/Wait.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/tsio/input/TsInputIpSocket.h>

#include <benchmark/benchmark.h>
#include <qen/Datagram.h>

#include <deque>
#include <thread>

namespace Vyr::Bench {
namespace {

constexpr uint64_t BITRATE = 15'000'000;
constexpr size_t DATAGRAM_SIZE = 7 * TsPacket::SIZE;
constexpr unsigned VIDEO_PID = 0x100;
constexpr unsigned AUDIO_PID = 0x101;

/// Five seconds of H.264 and AAC, in whole datagrams.
Test::Bytes Stream()
{
    auto stream = Test::ReadFile(
        Test::Ffmpeg("-f lavfi -i testsrc2=s=1280x720:r=25:d=5,noise=alls=20:allf=t -f lavfi -i sine=r=48000:d=5 "
                     "-c:v libx264 -preset ultrafast -b:v 14M -maxrate 14M -bufsize 2M -c:a aac -ac 2 -muxrate 15M",
                     "ts"));
    // Cuts off a partial datagram at the end: with datagrams of 1316 bytes, 3000 bytes would
    // become 2632.
    stream.resize(stream.size() / DATAGRAM_SIZE * DATAGRAM_SIZE);
    return stream;
}

/// From transport packets to access units, with the tables handled on the shared scheduler.
struct Demultiplexer_t {
    Demultiplexer_t()
    {
        for (auto const& [pid, units] : {std::pair<unsigned, Defragmenter*>(VIDEO_PID, &video), {AUDIO_PID, &audio}}) {
            units->Subscribe([this](AccessUnit const&) { ++unitCount; });
            container.SubscribeFragment(1, pid, {units, &Defragmenter::PutFragment});
        }
    }

    void PutPacket(TsPacket const& packet)
    {
        ++packetCount;
        container.PutPacket(packet);
    }

    // A plain integer, so a channel's count is read after its input has stopped. The unit count is
    // polled while packets still arrive and therefore has to be atomic.
    uint64_t packetCount = 0;
    std::atomic<uint64_t> unitCount = 0;
    AvcDefragmenter video;
    AdtsDefragmenter audio;
    // Declared after the defragmenters that it calls, and so destroyed before them.
    TsContainer container{SharedScheduler::Instance().GetSchedule()};
};

struct Channel_t {
    explicit Channel_t(uint16_t port) : sender(Qen::CIpAddress("127.0.0.1"), port)
    {
        input.Subscribe({&demultiplexer, &Demultiplexer_t::PutPacket});
        input.SetSocketBufferSize(4 << 20);
        input.ConfigureIp(Test::LoopbackConfig(port));
        input.Start();
    }

    Qen::CDatagramTransmit sender;
    Demultiplexer_t demultiplexer;
    // The last member, so that it is destroyed before the demultiplexer that it feeds.
    TsInputIpSocket input;
};

/// So many RTP streams of 15 Mbit/s on loopback, each evenly paced and out of step with the others. "cpu%/stream" is
/// what one takes of a core from its socket to its access units, the senders' threads left out.
void ReceiveStreams(benchmark::State& state)
{
    auto const stream = Stream();
    auto const datagrams = Test::RtpStream(stream);
    Demultiplexer_t reference;
    for (TsPacket const& packet : Test::SplitPackets(stream))
        reference.PutPacket(packet);

    auto const count = static_cast<size_t>(state.range(0));
    uint16_t const firstPort = Test::FreeUdpPort(count);
    // A deque adds elements at its end without moving the others, and each input holds a pointer
    // to the demultiplexer beside it.
    std::deque<Channel_t> channels;
    for (size_t i = 0; i < count; ++i)
        channels.emplace_back(firstPort + i);

    // One thread could not keep 64 streams going on a busy machine.
    size_t const senderCount = std::min<size_t>(count, 8);
    std::atomic<double> senderCpu = 0;
    double const cpuBefore = OtherThreadsCpuSeconds();
    uint64_t const start = Qen::Time::GetTicks1M();
    auto const send = [&](size_t first) {
        // The index runs over the datagrams of all channels, interleaved. With 16 channels and 8
        // threads, thread 3 takes 3, 11 and 19: the first datagram of channels 3 and 11, then the
        // second of channel 3. Since the channel count is a multiple of the thread count, each
        // channel stays with one thread and its datagrams keep their order.
        for (size_t i = first; i < datagrams.size() * count; i += senderCount) {
            // Spreads the channels evenly over one datagram's time: with 4 channels, neighbouring
            // indices are due about 175 microseconds apart, and each channel sends about every
            // 702.
            Qen::CThread::SleepUntil(start + i * DATAGRAM_SIZE * 8'000'000 / (BITRATE * count));
            channels[i % count].sender.Write(datagrams[i / count]);
        }
        senderCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    };
    for (auto _ : state) {
        // Destroyed at the end of the iteration, which joins the threads, so everything is sent
        // and senderCpu is complete after the loop.
        std::vector<std::jthread> senders;
        for (size_t i = 0; i < senderCount; ++i)
            senders.emplace_back(send, i);
    }
    double const seconds = double(Qen::Time::GetTicks1M() - start) * 1e-6;
    auto const isComplete = [&](Channel_t const& channel) {
        return channel.demultiplexer.unitCount == reference.unitCount;
    };
    std::ignore = Test::WaitFor([&] { return std::ranges::all_of(channels, isComplete); }, std::chrono::seconds(1));
    // The process clock keeps the time of threads that have ended, so the senders' share must
    // still be taken off.
    double const cpu = OtherThreadsCpuSeconds() - cpuBefore - senderCpu;

    double lostPackets = 0;
    double lostUnits = 0;
    for (Channel_t& channel : channels) {
        channel.input.Stop();
        // Converted before the subtraction, so that a surplus gives a negative number instead of
        // wrapping round.
        lostPackets += double(reference.packetCount) - double(channel.demultiplexer.packetCount);
        lostUnits += double(reference.unitCount) - double(channel.demultiplexer.unitCount);
    }
    double const bits = 8.0 * double(stream.size());
    // Bits over BITRATE is the stream's nominal length. For 75,000,000 bits that is 5 seconds, so
    // one CPU second spent on 4 streams gives 5% for each.
    state.counters = {{"Mbit/s", bits / seconds * 1e-6},
                      {"lost_packets", lostPackets},
                      {"lost_units", lostUnits},
                      {"cpu%/stream", cpu / double(count) / (bits / BITRATE) * 100}};
}
BENCHMARK(ReceiveStreams)->RangeMultiplier(4)->Range(1, 64)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
