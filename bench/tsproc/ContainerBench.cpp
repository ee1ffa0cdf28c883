#include "bench/support/AllocationCounter.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/TsPlayback.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/avc/AvcDefragmenter.h>

#include <qen/Thread.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Vyr::Bench {
namespace {

constexpr unsigned VIDEO_PID = 0x100;
constexpr unsigned AUDIO_PID = 0x101;

/// Two seconds of H.264 at 8 Mbit/s with stereo AAC.
Test::Bytes Stream()
{
    return Test::ReadFile(Test::Ffmpeg("-f lavfi -i testsrc2=s=1280x720:d=2,noise=alls=6:allf=t -f lavfi "
                                       "-i sine=d=2:r=48000 -ac 2 -c:v libx264 -preset ultrafast -b:v 8M "
                                       "-maxrate 8M -bufsize 2M -c:a aac",
                                       "ts"));
}

void ReportPerPacket(benchmark::State& state, size_t packetCount, AllocationCounter const& allocations)
{
    using benchmark::Counter;
    double const packets = double(packetCount) * double(state.iterations());
    state.counters["allocs/packet"] = double(allocations.Count()) / packets;
    state.counters["time/packet"] = Counter(packets, Counter::kIsRate | Counter::kInvert);
}

enum class Packets_e { MediaOnly, All };

/// Where the host's schedule, which brings the sections to the tables, runs.
enum class Tables_e {
    OnThePacketThread, ///< between runs, as the example receiver does
    OnASecondThread,   ///< whose own work is not in the CPU time, which is the packet thread's
};

/// The peer reads its input in blocks of 32 KB, so ours is fed in runs of as many whole packets.
constexpr size_t BLOCK_SIZE = 32 * 1024;
constexpr size_t PACKETS_PER_RUN = BLOCK_SIZE / TsPacket::SIZE;

/// An audio frame costs an allocation. A section costs some too.
void PacketsToAccessUnits(benchmark::State& state, Packets_e which, Tables_e tables,
                          TsContainer::Descrambler const& descrambler)
{
    Test::LogCapture const quiet;
    auto packets = Test::SplitPackets(Stream());
    if (which == Packets_e::MediaOnly)
        std::erase_if(packets, [](TsPacket const& packet) {
            return packet.GetPid() != VIDEO_PID && packet.GetPid() != AUDIO_PID;
        });
    Qen::CSchedule schedule;
    Qen::CThread driver({&schedule, &Qen::CSchedule::ProcessSchedule}, "Tables");
    if (tables == Tables_e::OnASecondThread)
        driver.Run();

    struct Sink_t {
        void PutAu(AccessUnit const&) { ++units; }
        size_t units = 0;
    } sink;
    AvcDefragmenter video;
    AdtsDefragmenter audio;
    video.Subscribe({&sink, &Sink_t::PutAu});
    audio.Subscribe({&sink, &Sink_t::PutAu});
    TsContainer container(schedule, descrambler);
    container.SubscribeFragment(1, VIDEO_PID, {&video, &Defragmenter::PutFragment});
    container.SubscribeFragment(1, AUDIO_PID, {&audio, &Defragmenter::PutFragment});

    AllocationCounter const allocations;
    std::span<TsPacket const> const all(packets);
    for (auto _ : state)
        for (size_t run = 0; run < all.size(); run += PACKETS_PER_RUN) {
            container.PutPackets(all.subspan(run, std::min(PACKETS_PER_RUN, all.size() - run)));
            if (tables == Tables_e::OnThePacketThread)
                while (schedule.ProcessDueEvents() != 0) {
                }
        }
    ReportPerPacket(state, packets.size(), allocations);
    state.counters["units"] = benchmark::Counter(double(sink.units), benchmark::Counter::kAvgIterations);
}

/// The peer: libavformat's demultiplexer and parsers, reading the same stream from memory again and again.
void PacketsToAccessUnitsLibavformat(benchmark::State& state)
{
    struct Source_t {
        Test::Bytes bytes = Stream();
        size_t position = 0;
    } source;
    auto const read = [](void* opaque, uint8_t* buffer, int size) {
        auto& [bytes, position] = *static_cast<Source_t*>(opaque);
        size_t const offset = position % bytes.size();
        size_t const count = std::min<size_t>(size, bytes.size() - offset);
        std::copy_n(&bytes[offset], count, buffer);
        position += count;
        return int(count);
    };

    av_log_set_level(AV_LOG_QUIET);
    AVIOContext* io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(BLOCK_SIZE)), BLOCK_SIZE, 0, &source, read,
                                         nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) < 0)
        state.SkipWithError("libavformat cannot open the stream");

    AVPacket* unit = av_packet_alloc();
    AllocationCounter const allocations;
    size_t end = source.position;
    for (auto _ : state)
        for (end += source.bytes.size(); source.position < end && av_read_frame(format, unit) == 0;)
            av_packet_unref(unit);
    ReportPerPacket(state, source.bytes.size() / TsPacket::SIZE, allocations);

    av_packet_free(&unit);
    avformat_close_input(&format);
    av_free(io->buffer);
    avio_context_free(&io);
}

bool CopyPacket(TsPacket const& received, TsPacket& clear)
{
    clear.CopyFrom(received);
    return true;
}

BENCHMARK_CAPTURE(PacketsToAccessUnits, MediaOnly, Packets_e::MediaOnly, Tables_e::OnThePacketThread, {});
BENCHMARK_CAPTURE(PacketsToAccessUnits, ThroughDescramblerHook, Packets_e::MediaOnly, Tables_e::OnThePacketThread,
                  &CopyPacket);
BENCHMARK_CAPTURE(PacketsToAccessUnits, WithTablesOnThePacketThread, Packets_e::All, Tables_e::OnThePacketThread, {});
BENCHMARK_CAPTURE(PacketsToAccessUnits, WithTablesOnASecondThread, Packets_e::All, Tables_e::OnASecondThread, {});
BENCHMARK(PacketsToAccessUnitsLibavformat);

} // namespace
} // namespace Vyr::Bench
