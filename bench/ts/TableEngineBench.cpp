#include "bench/support/AllocationCounter.h"
#include "support/TableFeed.h"

#include <vyr/ts/engine/PsiAccess.h>
#include <vyr/ts/engine/SiAccess.h>

// These headers rely on each other in this order.
// clang-format off
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/sdt.h>
// clang-format on

namespace Vyr::Bench {
namespace {

constexpr uint16_t PAT_PID = 0x0000;
constexpr uint16_t SDT_PID = 0x0011;
constexpr uint16_t PMT_PIDS[] = {0x100, 0x200};
constexpr uint16_t VIDEO_PID = 0x101;
constexpr uint16_t AUDIO_PID = 0x201;
/// The packets of one 32 KB block, the size in which a file reader hands them over.
constexpr size_t RUN_SIZE = 32 * 1024 / TsPacket::SIZE;

/// One second at 20 Mbit/s: sixteen times the PAT, two PMTs and the SDT, each time followed by 800 packets of video
/// that are wanted and 25 of audio that are not. Every PID has a multiple of 16 packets, so the stream can loop.
std::vector<TsPacket> Stream()
{
    std::vector<std::pair<uint16_t, SectionList>> const tables = {
        {PAT_PID, Test::PatOf({{1, PMT_PIDS[0]}, {2, PMT_PIDS[1]}})},
        {PMT_PIDS[0], Test::PmtOf(1, {{0x1B, VIDEO_PID}})},
        {PMT_PIDS[1], Test::PmtOf(2, {{0x0F, AUDIO_PID}})},
        {SDT_PID, Test::SdtOf({{1, "Video"}, {2, "Radio"}})},
    };
    std::map<uint16_t, uint8_t> counters;
    std::vector<TsPacket> packets;
    auto const add = [&](uint16_t pid, TsPacket packet) {
        packet.SetPid(pid);
        packet.SetContinuityCounter(counters[pid]++);
        packets.push_back(packet);
    };
    for (int round = 0; round < 16; ++round) {
        for (auto const& [pid, table] : tables) {
            ByteSlice const bytes(table.GetTotalPacketsSize());
            table.SerializeIntoPackets(bytes, pid);
            for (TsPacket const& packet : Test::SplitPackets(bytes))
                add(pid, packet);
        }
        for (int i = 0; i < 825; ++i) {
            TsPacket media;
            media.InitHeader(0, false);
            media.BuildAdaptationFieldAndPayload(ByteSlice(TsPacket::MAX_PAYLOAD_SIZE));
            add(i % 33 == 32 ? AUDIO_PID : VIDEO_PID, media);
        }
    }
    return packets;
}

void Report(benchmark::State& state, size_t packetCount, uint64_t media, AllocationCounter const& allocations)
{
    using benchmark::Counter;
    double const packets = double(packetCount) * double(state.iterations());
    state.counters["allocs/packet"] = double(allocations.Count()) / packets;
    state.counters["packets/s"] = Counter(packets, Counter::kIsRate);
    state.counters["media"] = Counter(double(media), Counter::kAvgIterations);
}

/// The demultiplexer with one media listener, as the container subscribes one, and the PSI and SI tables collected and
/// checked on the same thread.
void CollectTables(benchmark::State& state)
{
    auto const packets = Stream();
    Qen::CSchedule schedule;
    Demultiplexer demultiplexer;
    SectionAccess sections(schedule, demultiplexer);
    TableAccess tables(schedule, sections);
    PsiAccess psi(tables, false);
    SiAccess si(tables, false);
    struct Counter_t {
        void Count(TsPacket const&) { ++count; }
        uint64_t count = 0;
    } media;
    demultiplexer.Subscribe(VIDEO_PID, {&media, &Counter_t::Count});
    auto const put = [&] {
        for (size_t start = 0; start < packets.size(); start += RUN_SIZE)
            demultiplexer.PutTsPackets(std::span(packets).subspan(start, std::min(RUN_SIZE, packets.size() - start)));
        Test::RunSchedule(schedule);
    };
    psi.Start();
    si.Start();
    put(); // the first tables, which register the PMTs

    media.count = 0;
    AllocationCounter const allocations;
    for (auto _ : state)
        put();
    Report(state, packets.size(), media.count, allocations);
    si.Stop();
    psi.Stop();
}

/// The peer: libdvbpsi decoding the same PAT, PMTs and SDT, behind a switch on the PID.
void CollectTablesLibdvbpsi(benchmark::State& state)
{
    auto packets = Stream();
    auto const newHandle = [] { return dvbpsi_new(nullptr, DVBPSI_MSG_NONE); };
    dvbpsi_t* const pat = newHandle();
    dvbpsi_pat_attach(pat, [](void*, dvbpsi_pat_t* table) { dvbpsi_pat_delete(table); }, nullptr);
    dvbpsi_t* const pmts[] = {newHandle(), newHandle()};
    for (uint16_t program : {1, 2})
        dvbpsi_pmt_attach(
            pmts[program - 1], program, [](void*, dvbpsi_pmt_t* table) { dvbpsi_pmt_delete(table); }, nullptr);
    dvbpsi_t* const sdt = newHandle();
    dvbpsi_AttachDemux(
        sdt,
        [](dvbpsi_t* handle, uint8_t tableId, uint16_t extension, void*) {
            if (tableId == 0x42)
                dvbpsi_sdt_attach(
                    handle, tableId, extension, [](void*, dvbpsi_sdt_t* table) { dvbpsi_sdt_delete(table); }, nullptr);
        },
        nullptr);

    uint64_t media = 0;
    auto const put = [&](TsPacket const& packet) {
        uint8_t* const bytes = packet.GetTsPacketPointer();
        switch (packet.GetPid()) {
        case PAT_PID: dvbpsi_packet_push(pat, bytes); break;
        case PMT_PIDS[0]: dvbpsi_packet_push(pmts[0], bytes); break;
        case PMT_PIDS[1]: dvbpsi_packet_push(pmts[1], bytes); break;
        case SDT_PID: dvbpsi_packet_push(sdt, bytes); break;
        case VIDEO_PID: benchmark::DoNotOptimize(++media); break;
        default: break;
        }
    };
    std::ranges::for_each(packets, put);

    media = 0;
    AllocationCounter const allocations;
    for (auto _ : state)
        std::ranges::for_each(packets, put);
    Report(state, packets.size(), media, allocations);

    dvbpsi_DetachDemux(sdt);
    dvbpsi_pmt_detach(pmts[0]);
    dvbpsi_pmt_detach(pmts[1]);
    dvbpsi_pat_detach(pat);
    for (dvbpsi_t* handle : {pat, pmts[0], pmts[1], sdt})
        dvbpsi_delete(handle);
}

BENCHMARK(CollectTables);
BENCHMARK(CollectTablesLibdvbpsi);

} // namespace
} // namespace Vyr::Bench
