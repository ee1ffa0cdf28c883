#include "bench/support/AllocationCounter.h"

#include <vyr/foundation/time/RealTimeStc.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

namespace Vyr::Bench {
namespace {

/// In real time at 200 Mbit/s, nine tenths of it video. An iteration is one picture of each program, 40 ms: CPU time
/// over real time is the share of one core, and there should be one allocation for each program.
void MultiplexAtTwoHundredMegabits(benchmark::State& state)
{
    constexpr uint64_t BITRATE = 200'000'000;
    constexpr uint64_t PICTURE_PERIOD = 40'000;
    auto const programCount = unsigned(state.range(0));

    ProgramMap programs;
    for (unsigned n = 1; n <= programCount; ++n)
        programs[n] = {.m_ProgramNumber = n,
                       .m_PmtPid = uint16_t(0x1000 + n),
                       .m_Streams = {{0x100 + n, Program::StreamType_e::AvcVideo}}};
    RealTimeStc const clock(1);
    uint64_t packets = 0;
    TsTransportGenerator generator;
    generator.SetBitrate(BITRATE);
    generator.PutProgramMap(programs);
    for (unsigned n = 1; n <= programCount; ++n)
        generator.SetStc(n, &clock);
    generator.SubscribeTsPacket([&](TsPacket const&, uint64_t) { ++packets; });
    generator.Start();

    ByteSlice const picture = ByteSlice::Filled(BITRATE / 8 / 25 * 9 / 10 / programCount, 0);
    uint64_t const start = Qen::Time::GetTicks1M();
    uint64_t due = start;
    Pcr time = clock.GetCurrentTime(); // a new time for each picture: one put twice is a copy
    AllocationCounter const allocations;
    for (auto _ : state) {
        time = time + Pcr(PICTURE_PERIOD * 27);
        for (unsigned n = 1; n <= programCount; ++n)
            generator.PutAccessUnit(0x100 + n, AccessUnit(picture, time, time));
        Qen::CThread::SleepUntil(due += PICTURE_PERIOD);
    }
    allocations.Report(state);
    generator.Stop();
    state.counters["Mbit/s"] = double(packets * TsPacket::SIZE * 8) / double(Qen::Time::GetTicks1M() - start);
}

BENCHMARK(MultiplexAtTwoHundredMegabits)
    ->Arg(1)
    ->Arg(40)
    ->Iterations(100)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
