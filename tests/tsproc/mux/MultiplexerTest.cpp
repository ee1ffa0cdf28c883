#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/PsipWitness.h"
#include "support/TsPlayback.h"
#include "tsproc/BroadcastWitness.h"
#include "tsproc/PacketFixtures.h"
#include "tsproc/StreamWitness.h"
#include "tsproc/mux/MuxTimeBase.h"

#include <vyr/foundation/time/RealTimeStc.h>
#include <vyr/tsproc/mux/TsGeneratorQueue.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include <deque>
#include <functional>
#include <numeric>
#include <random>
#include <ranges>
#include <thread>

namespace Vyr::Test {
namespace {

using Type = Program::StreamType_e;
using Generator = TsTransportGenerator;
using testing::ElementsAre;

/// 500 ns.
constexpr uint64_t PCR_ACCURACY = 13;

TEST(GeneratorQueue, WritesThePesHeaderThatTheStreamCallsFor)
{
    using enum PesPacket::StreamId_e;
    Pcr const one(1, 0), two(2, 0), none;
    auto const header = [](PesPacket::StreamId_e id, size_t size, Pcr pts, Pcr dts) {
        return ToHex(TsGeneratorQueue::CreatePesHeader(0, {ByteSlice(size), pts, dts}, id));
    };
    EXPECT_EQ(header(Video, 1000, two, one), "000001e0000084c00a31000100051100010003");
    EXPECT_EQ(header(Video, 1000, two, two), "000001e000008480052100010005");
    EXPECT_EQ(header(Audio, 1000, two, one), "000001c003f08480052100010005");
    EXPECT_EQ(header(ReservedData, 65'532, none, one), "000001bdffff840000");
    EXPECT_EQ(header(Audio, 65'534, none, none), "000001c00000840000");
}

TEST(GeneratorQueue, HoldsItsAverageRateAndDropsWhenFull)
{
    LogCapture log;
    TsGeneratorQueue queue(0x100);
    uint64_t now = 0;
    std::vector<uint64_t> times;
    queue.Subscribe([&](TsPacket const&) { times.push_back(now); });
    queue.SetBps(368'000);
    for (uint32_t i = 0; i < TsGeneratorQueue::CAPACITY + 2; ++i)
        queue.AddTsPacket(NumberedPacket(i));
    EXPECT_EQ(log.Count("Failed to queue TS packet."), 2u);
    for (now = 75; now < 115; ++now)
        queue.CheckForPacket(now * 1000);
    EXPECT_THAT(times, ElementsAre(101, 104, 108, 112));
}

/// Runs the multiplexer as fast as it can go, on a clock that jumps over its sleeps.
class Multiplexer : public testing::Test {
protected:
    /// Drifts by `drift` parts per million, and reads `jitter` ticks off for the first `jitterMs` of every
    /// `jitterPeriodMs`, from `driftFrom` on.
    struct Clock_t : Stc {
        Pcr GetCurrentTime() const override
        {
            uint64_t const now = Qen::Time::GetTicks27M();
            bool const isOff = (now - driftFrom) / 27'000 % jitterPeriodMs < jitterMs;
            auto const deviation = int64_t(now - driftFrom) * drift / 1'000'000 + (isOff ? jitter : 0);
            return Pcr(now) + offset + (deviation < 0 ? Pcr(0) - Pcr(uint64_t(-deviation)) : Pcr(uint64_t(deviation)));
        }
        void SetDelay(Pcr const&) override {}

        Pcr offset{Pcr(0) - Pcr(Qen::Time::GetTicks27M())};
        uint64_t driftFrom = Qen::Time::GetTicks27M();
        int64_t drift = 0;
        int64_t jitter = 0;
        uint64_t jitterPeriodMs = 97, jitterMs = 1;
    };

    static ProgramMap AudioPrograms(unsigned count)
    {
        ProgramMap programs;
        for (unsigned n = 1; n <= count; ++n)
            programs[n] = {.m_ProgramNumber = n,
                           .m_PmtPid = uint16_t(0x1000 + n / 2), // shared in pairs
                           .m_Streams = {{0x100 + n, Type::Mpeg1Audio}},
                           .m_ServiceName = "Radio " + std::to_string(n)};
        return programs;
    }

    void Announce(ProgramMap const& programs)
    {
        generator.PutProgramMap(programs);
        for (auto const& [key, program] : programs)
            generator.SetStc(key, &stc);
    }

    /// The next so many packets. `after` runs on the sender thread, and is given the number of each.
    Bytes Run(size_t packets, std::function<void(size_t)> const& after = {})
    {
        return RunOn(generator, packets, after);
    }

    Bytes RunOn(Generator& generator, size_t packets, std::function<void(size_t)> const& after = {})
    {
        Bytes output;
        std::atomic<size_t> count = 0;
        Generator::PacketListener const listener = [&](TsPacket const& packet, uint64_t time) {
            if (count == packets)
                return;
            Append(output, BytesOf(packet));
            lastTime = time;
            if (after)
                after(count);
            ++count;
        };
        generator.SubscribeTsPacket(listener);
        generator.Start();
        EXPECT_TRUE(WaitFor([&] { return count == packets; }));
        generator.Stop();
        generator.UnsubscribeTsPacket(listener);
        return output;
    }

    static std::vector<TsPacket> OnPid(Bytes const& stream, unsigned pid)
    {
        auto packets = SplitPackets(stream);
        std::erase_if(packets, [pid](TsPacket const& packet) { return packet.GetPid() != pid; });
        return packets;
    }

    /// Each PES packet of the PID, as the bytes that it came with and those that its header announces.
    static std::vector<std::pair<size_t, size_t>> PesSizes(Bytes const& stream, unsigned pid)
    {
        std::vector<std::pair<size_t, size_t>> units;
        for (TsPacket const& packet : OnPid(stream, pid)) {
            auto const payload = packet.GetPayload();
            if (packet.GetPayloadUnitStartIndicator())
                units.emplace_back(0, 6 + (size_t(payload[4]) << 8 | payload[5]));
            if (!units.empty())
                units.back().first += payload.size();
        }
        return units;
    }

    static Pcr Shifted(Pcr const& time, int64_t microseconds)
    {
        Pcr const shift(uint64_t(std::abs(microseconds)) * 27);
        return microseconds < 0 ? time - shift : time + shift;
    }

    static size_t CountDiscontinuities(Bytes const& stream, unsigned pid)
    {
        return size_t(std::ranges::count_if(OnPid(stream, pid), &TsPacket::GetDiscontinuityIndicator));
    }

    FakeClock clock{FakeClock::Mode_e::JumpOnWait};
    LogCapture log;
    Clock_t stc;
    Generator generator;
    uint64_t lastTime = 0;
};

TEST_F(Multiplexer, ItsOutputDecodesInFfmpegToTheSourcesFrames)
{
    std::map<unsigned, std::pair<std::string, uint64_t>> const sources{
        {0x100, {Ffmpeg("-f lavfi -i testsrc2=s=160x120:d=1 -c:v libx264 -bf 0", "h264"), 3600}},
        {0x101, {Ffmpeg("-f lavfi -i sine=r=48000:d=1 -c:a aac", "aac"), 1920}},
        {0x102, {Ffmpeg("-f lavfi -i sine=r=48000:d=1 -c:a ac3", "ac3"), 2880}},
    };
    std::vector<std::pair<unsigned, AccessUnit>> units;
    for (auto const& [pid, source] : sources) {
        ByteSlice bytes = ToSlice(ReadFile(source.first));
        for (Pcr pts(90'000, 0); int64_t const size : FfprobeNumbers(source.first, "packet=size")) {
            units.emplace_back(pid, AccessUnit(bytes.Sub(0, size_t(size)), pts, pts));
            bytes.Skip(size_t(size));
            pts += Pcr(source.second, 0);
        }
    }

    generator.SetBitrate(2'000'000);
    generator.SetDelay(0);
    Announce({{3,
               {.m_ProgramNumber = 3,
                .m_OutputProgramNumber = 7,
                .m_PmtPid = 0x20,
                .m_Streams = {{0x101, Type::AacAdtsAudio}, {0x100, Type::AvcVideo}, {0x102, Type::Ac3Audio}},
                .m_ServiceName = "One",
                .m_ProviderName = "Us"}}});
    Bytes const output = Run(2000, [&](size_t n) {
        if (n == 700) // after the first tables
            for (auto const& [pid, unit] : units)
                generator.PutAccessUnit(pid, unit);
    });

    ExpectSoundStream(output);
    EXPECT_LE(WorstPcrError(output, 2'000'000), PCR_ACCURACY);
    TempDir directory;
    std::string const path = directory.Write("out.ts", output);
    for (auto const& [pid, source] : sources)
        EXPECT_EQ(DecodedFrames(path, "0:i:" + std::to_string(pid)), DecodedFrames(source.first, "0")) << pid;
    EXPECT_EQ(FfprobeNumbers(path, "packet=pts", "-select_streams v").back(), 90'000 + 24 * 3600);
    EXPECT_THAT(CommandOutput("ffprobe -v error -show_programs " + Quote(path)),
                testing::ContainsRegex("program_num=7.*pmt_pid=32.pcr_pid=256.*service_name=One.*provider=Us"));
}

TEST_F(Multiplexer, FortyProgramsKeepTheirTablesPcrsAndRateThroughLateWakeUps)
{
    constexpr size_t PACKETS = 20'000;
    generator.SetBitrate(ROUND_BITRATE);
    Announce(AudioPrograms(40));
    uint64_t const start = Qen::Time::GetTicks1M();
    Bytes const output = Run(PACKETS, [&](size_t n) {
        for (auto const& [when, milliseconds] : {std::pair{1999u, 70}, {5000, 130}, {9199, 450}})
            if (n == when)
                clock.Advance(milliseconds);
    });

    EXPECT_NEAR(double(lastTime - start), PACKETS * 100, 20'000);
    ExpectSoundStream(output);
    EXPECT_LE(WorstPcrError(output, ROUND_BITRATE, 40), PCR_ACCURACY);
    ProgramMap const programs = ProgramMapOf(output);
    ASSERT_EQ(programs.size(), 40u);
    EXPECT_EQ(programs.at(40).m_PcrPid, 0x100u + 40);
}

TEST_F(Multiplexer, WakeUpJitterCostsNoCapacity)
{
    generator.SetBitrate(ROUND_BITRATE);
    Announce(AudioPrograms(1));
    Bytes const output = Run(10'000, [&](size_t n) {
        if (n == 0)
            for (uint32_t i = 0; i < 10'000; ++i)
                generator.PassTsPacket(NumberedPacket(i, 0x101));
        if (n > 1500 && n % 200 == 199) // from here on each burst starts 50 microseconds late
            clock.AdvanceMicroseconds(lastTime / 20'000 * 20'000 + 20'050 - Qen::Time::GetTicks1M());
    });
    EXPECT_LT(OnPid(output, TsPacket::NULL_PID).size(), 420u); // the 40 ms before the queue starts
}

TEST_F(Multiplexer, AClockJumpMarksOnePcrAndLeavesOtherProgramsAlone)
{
    Announce(AudioPrograms(2));
    Clock_t jumping;
    generator.SetStc(2, &jumping);
    Bytes output = Run(3000, [&](size_t n) {
        if (n == 1000)
            jumping.offset += Pcr(Pcr::CLOCK_FREQUENCY);
    });

    EXPECT_EQ(CountDiscontinuities(output, 0x101), 0u);
    EXPECT_EQ(CountDiscontinuities(output, 0x102), 1u);
    auto const pcrs = OnPid(output, 0x101);
    EXPECT_EQ(ReadPcr(pcrs[0]), Pcr(20 * 27'000) - Pcr(3000 * 27'000));
    EXPECT_NEAR(double((ReadPcr(pcrs.back()) - ReadPcr(pcrs[0])).GetValue()), double(pcrs.size() - 1) * 199 * 4060.8,
                1);

    generator.SetBitrate(ROUND_BITRATE);
    EXPECT_EQ(CountDiscontinuities(Run(1000), 0x101), 1u);
}

TEST_F(Multiplexer, AudioThatGoesBackwardsWaitsForThePcrOfItsNewTimeBase)
{
    Announce({{1,
               {.m_ProgramNumber = 1,
                .m_PmtPid = 0x20,
                .m_Streams = {{0x100, Type::AvcVideo}, {0x101, Type::Mpeg1Audio}}}}});
    Pcr start;
    auto const put = [&](unsigned pid, uint64_t ms) {
        Pcr const dts = start + Pcr(ms * 27'000);
        generator.PutAccessUnit(pid, {ByteSlice::Filled(400, uint8_t(ms)), dts, dts});
    };
    Bytes const output = Run(3000, [&](size_t n) {
        if (n == 100) {
            start = stc.GetCurrentTime();
            put(0x100, 100), put(0x101, 100), put(0x101, 124);
        }
        if (n == 600) { // the clock steps back, and the audio comes first
            stc.offset -= Pcr(95 * 27'000);
            put(0x101, 148 - 95), put(0x100, 140 - 95);
        }
    });

    std::vector<size_t> seams, audio;
    for (size_t position = 0; TsPacket const& packet : SplitPackets(output)) {
        if (packet.GetPid() == 0x100 && packet.GetDiscontinuityIndicator())
            seams.push_back(position);
        if (packet.GetPid() == 0x101 && packet.GetPayloadUnitStartIndicator())
            audio.push_back(position);
        ++position;
    }
    ASSERT_EQ(seams.size(), 1u);
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_LT(audio[1], seams[0]);
    EXPECT_GT(audio[2], seams[0]);
}

/// A unit that comes after the next one goes back in time, but the clock does not: what it begins continues the old
/// time base.
TEST_F(Multiplexer, AUnitOutOfOrderCostsNoDiscontinuity)
{
    Announce({{1,
               {.m_ProgramNumber = 1,
                .m_PmtPid = 0x20,
                .m_Streams = {{0x100, Type::AvcVideo}, {0x101, Type::Mpeg1Audio}}}}});
    stc.jitter = 3 * 27'000;
    struct Stream_t {
        unsigned pid;
        uint64_t periodMs;
        size_t displaced; // the unit that comes after the next
        size_t next = 0;
    };
    std::vector<Stream_t> streams{{0x100, 40, 20}, {0x101, 24, 50}};
    uint64_t startAt = 0;
    Pcr start;
    Bytes const output = Run(12'000, [&](size_t n) {
        if (n == 0)
            startAt = Qen::Time::GetTicks27M(), start = stc.GetCurrentTime();
        uint64_t const elapsedMs = (Qen::Time::GetTicks27M() - startAt) / 27'000;
        for (Stream_t& stream : streams)
            for (; stream.next * stream.periodMs <= elapsedMs; ++stream.next) {
                size_t const k = stream.next == stream.displaced       ? stream.next + 1
                                 : stream.next == stream.displaced + 1 ? stream.displaced
                                                                       : stream.next;
                Pcr const dts = start + Pcr((k * stream.periodMs + 700) * 27'000);
                generator.PutAccessUnit(stream.pid, {ByteSlice::Filled(400, uint8_t(k)), dts, dts});
            }
    });
    EXPECT_GT(streams[0].next, 40u);
    for (unsigned const pid : {0x100u, 0x101u})
        EXPECT_EQ(std::ranges::count_if(OnPid(output, pid),
                                        [](TsPacket const& packet) { return packet.GetDiscontinuityIndicator(); }),
                  0)
            << pid;
}

/// A unit held back while its stream loses units comes after the first one after the gap, as late as the gap is
/// long. Within the delay it leaves in time; beyond, it can no longer leave before its DTS: it costs only itself, with
/// a line, and tells of no overload. When the clock steps in the gap, by less than the gap is long, the unit's time
/// fits the unit before it, not the one after: it belongs to the old time base, which has left by the time it comes to
/// be sent, and it is dropped with a line rather than sent on the new line by its old time.
TEST_F(Multiplexer, AUnitOutOfOrderAcrossALossCostsOnlyItself)
{
    constexpr uint64_t BITRATE = 1'504'000; // a packet a millisecond
    constexpr uint64_t UNIT_MS = 24, HELD = 40, DELAY = 700, LEAD_MS = 100;
    struct Case_t {
        uint64_t lossMs;
        int64_t stepMs; // of the clock, and the source with it, as the loss begins
        char const* dropped;
    };
    for (auto const [lossMs, stepMs, dropped] : {Case_t{300, 0, ""},
                                                 {900, 0, "came after the next one too late"},
                                                 {300, 40, "came after its time base had left"},
                                                 {300, -40, "came after its time base had left"}}) {
        std::string const context = "loss of " + std::to_string(lossMs) + " ms, step " + std::to_string(stepMs);
        Generator generator;
        generator.SetBitrate(BITRATE);
        generator.SetDelay(DELAY);
        generator.PutProgramMap(AudioPrograms(1));
        Clock_t clock;
        generator.SetStc(1, &clock);
        size_t overflows = 0;
        Generator::OverflowListener const overflow = [&] { ++overflows; };
        generator.SubscribeOverflowStatus(overflow);
        log.Clear();
        Pcr const line = clock.offset;
        Pcr start;
        uint64_t startMs = 0;
        size_t next = 0, held = 0;
        Bytes const output = RunOn(generator, 4'000, [&](size_t n) {
            if (n == 0)
                start = clock.GetCurrentTime(), startMs = Qen::Time::GetTicks1M() / 1000;
            uint64_t const nowMs = Qen::Time::GetTicks1M() / 1000 - startMs;
            bool const isStepped = nowMs >= HELD * UNIT_MS;
            clock.offset = Shifted(line, isStepped ? stepMs * 1000 : 0);
            for (; next * UNIT_MS <= nowMs; ++next) {
                uint64_t const atMs = next * UNIT_MS;
                bool const isLost = atMs > HELD * UNIT_MS && atMs < HELD * UNIT_MS + lossMs;
                if (next == HELD || isLost)
                    continue;
                Pcr const pts =
                    Shifted(start + Pcr((atMs + LEAD_MS) * 27'000), atMs > HELD * UNIT_MS ? stepMs * 1000 : 0);
                generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(next)), pts, pts});
                if (held++ == HELD) { // the first after the gap, and the one held back behind it
                    Pcr const late = start + Pcr((HELD * UNIT_MS + LEAD_MS) * 27'000);
                    generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(HELD)), late, late});
                }
            }
        });
        generator.UnsubscribeOverflowStatus(overflow);

        BroadcastWitness witness(BITRATE);
        auto faults = witness.Check(output);
        if (lossMs > 700) // the gap that the source left
            faults.erase("2.5 PTS_error");
        EXPECT_TRUE(faults.empty()) << context << ": " << BroadcastWitness::Describe(faults);
        EXPECT_EQ(overflows, 0u) << context;
        bool const isDropped = *dropped != 0;
        EXPECT_EQ(log.Count("Dropped a unit"), isDropped ? 1u : 0u) << context;
        if (isDropped) {
            EXPECT_EQ(log.Count(dropped), 1u) << context;
        }
        size_t units = 0, heldUnits = 0;
        for (TsPacket const& packet : OnPid(output, 0x101))
            if (packet.GetPayloadUnitStartIndicator()) {
                ++units;
                heldUnits += packet.GetPayload()[14] == HELD;
            }
        EXPECT_EQ(heldUnits, isDropped ? 0u : 1u) << context;
        EXPECT_GE(units + 30, held) << context; // what is still queued at the end
        EXPECT_EQ(CountDiscontinuities(output, 0x101), std::abs(stepMs) > 25 ? 1u : 0u) << context;
    }
}

/// A copy of a unit, at once or after up to 30 later ones of its stream, changes nothing: no discontinuity, no second
/// PES packet of it, and the units around it leave on their line.
TEST_F(Multiplexer, ACopyOfAUnitChangesNothing)
{
    for (size_t const later : {0u, 1u, 2u, 5u, 15u, 20u, 30u}) {
        for (unsigned const pid : {0x100u, 0x101u}) {
            std::string const context = "a copy " + std::to_string(later) + " later on PID " + std::to_string(pid);
            Generator generator;
            generator.SetBitrate(1'504'000);
            generator.SetDelay(700);
            generator.PutProgramMap({{1,
                                      {.m_ProgramNumber = 1,
                                       .m_PmtPid = 0x20,
                                       .m_Streams = {{0x100, Type::AvcVideo}, {0x101, Type::Mpeg1Audio}}}}});
            Clock_t clock;
            generator.SetStc(1, &clock);
            log.Clear();
            struct Stream_t {
                unsigned pid;
                uint64_t periodMs;
                size_t next = 0;
            };
            std::vector<Stream_t> streams{{0x100, 40}, {0x101, 24}};
            constexpr size_t COPIED = 20;
            uint64_t startAt = 0;
            Pcr start;
            Bytes const output = RunOn(generator, 6'000, [&](size_t n) {
                if (n == 0)
                    startAt = Qen::Time::GetTicks27M(), start = clock.GetCurrentTime();
                uint64_t const elapsedMs = (Qen::Time::GetTicks27M() - startAt) / 27'000;
                for (Stream_t& stream : streams)
                    for (; stream.next * stream.periodMs <= elapsedMs; ++stream.next) {
                        auto const put = [&](size_t k) {
                            Pcr const dts = start + Pcr((k * stream.periodMs + 100) * 27'000);
                            generator.PutAccessUnit(stream.pid, {ByteSlice::Filled(400, uint8_t(k)), dts, dts});
                        };
                        put(stream.next);
                        if (stream.pid == pid && stream.next == COPIED + later)
                            put(COPIED);
                    }
            });
            BroadcastWitness witness(1'504'000);
            auto faults = witness.Check(output);
            EXPECT_TRUE(faults.empty()) << context << ": " << BroadcastWitness::Describe(faults);
            for (unsigned const p : {0x100u, 0x101u})
                EXPECT_EQ(CountDiscontinuities(output, p), 0u) << context << " on " << p;
            size_t copies = 0;
            for (TsPacket const& packet : OnPid(output, pid))
                if (packet.GetPayloadUnitStartIndicator()) {
                    auto const payload = packet.GetPayload();
                    size_t const header = 9 + payload[8];
                    copies += payload.size() > header && payload[header] == COPIED;
                }
            EXPECT_EQ(copies, 1u) << context;
            EXPECT_EQ(log.Count("Dropped a copy of a unit"), 1u) << context;
        }
    }
}

TEST_F(Multiplexer, AClockThatSitsOffItsLineForAWhileCostsNoDiscontinuity)
{
    Announce(AudioPrograms(3));
    Clock_t jittery; // 10 ms off for 200 ms of every 400, as a clock recovered from PCRs of much jitter may be
    jittery.jitter = 10 * 27'000;
    jittery.jitterPeriodMs = 400;
    jittery.jitterMs = 200;
    generator.SetStc(2, &jittery);
    Clock_t wayward; // 40 ms off for 50 ms of every 500: further than a step, but back before it would stand
    wayward.jitter = -40 * 27'000;
    wayward.jitterPeriodMs = 500;
    wayward.jitterMs = 50;
    wayward.driftFrom -= 250 * 27'000; // on its line at the start
    generator.SetStc(3, &wayward);
    Pcr start;
    size_t put = 0;
    Bytes const output = Run(30'000, [&](size_t n) { // 4.5 s
        if (n == 0)
            start = stc.GetCurrentTime();
        for (; n % 100 == 0 && put * 24 < n * 150 / 1000; ++put) // one unit every 24 ms, put when due
            for (unsigned const pid : {0x101, 0x102, 0x103}) {
                Pcr const pts = start + Pcr(put * 24 * 27'000);
                generator.PutAccessUnit(pid, {ByteSlice::Filled(400, uint8_t(put)), pts, pts});
            }
    });

    for (unsigned const pid : {0x101, 0x102, 0x103}) {
        EXPECT_EQ(CountDiscontinuities(output, pid), 0u) << pid;
        EXPECT_GE(PesSizes(output, pid).size() + 10, put) << pid; // what is still queued at the end
    }
    ExpectSoundStream(output);
}

/// The clock that a host hands the multiplexer: a RealTimeStc fed with the PCRs of a source 500 ppm fast, 40 ms apart
/// and arriving 5 to 15 ms late, whose clock and units step half way. Going back, the first units of the new time base
/// come before the clock has learnt of the step.
TEST_F(Multiplexer, AClockRecoveredFromJitteryPcrsGivesOneDiscontinuityForTheSourcesStep)
{
    constexpr uint64_t BITRATE = 400'000;
    for (int64_t const stepMs : {1'000, -30, -60, -100, -10'000})
        for (size_t const history : {size_t(1), size_t(10)}) {
            Pcr const STEP = Shifted(Pcr(0), stepMs * 1000);
            std::string const context = "step " + std::to_string(stepMs) + " ms, history " + std::to_string(history);
            Generator generator;
            generator.PutProgramMap(AudioPrograms(1));
            RealTimeStc recovered(history);
            generator.SetStc(1, &recovered);
            generator.SetBitrate(BITRATE);
            std::mt19937 random{uint32_t(history)};
            std::uniform_int_distribution<int64_t> lateness(5'000 * 27, 15'000 * 27);
            uint64_t const start = Qen::Time::GetTicks27M();
            Pcr const origin(uint64_t(1e6) * Pcr::CLOCK_FREQUENCY);
            auto const sourceAt = [&](uint64_t now, bool isStepped) {
                return origin + Pcr(uint64_t(double(now - start) * 1.0005)) + (isStepped ? STEP : Pcr(0));
            };
            recovered.UpdateClock(origin, Pcr(start));
            uint64_t nextPcr = 0, lastArrival = start;
            Pcr nextDts = origin;
            size_t put = 0, putBeforeStep = 0;
            size_t const packets = BITRATE / 1504 * 120;
            Bytes output;
            std::atomic<size_t> count = 0;
            Generator::PacketListener const listener = [&](TsPacket const& packet, uint64_t) {
                if (count == packets)
                    return;
                Append(output, BytesOf(packet));
                uint64_t const now = Qen::Time::GetTicks27M();
                bool const isStepped = count >= packets / 2;
                if (isStepped && putBeforeStep == 0) {
                    putBeforeStep = put;
                    nextDts += STEP;
                }
                if (now - start >= nextPcr) {
                    nextPcr += 40 * 27'000;
                    lastArrival = std::max(lastArrival, uint64_t(int64_t(now) + lateness(random)));
                    recovered.UpdateClock(sourceAt(now, isStepped), Pcr(lastArrival));
                }
                for (; nextDts.IsEarlierThan(sourceAt(now, isStepped)); nextDts += Pcr(24 * 27'000), ++put)
                    generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(put)), nextDts, nextDts});
                ++count;
            };
            bool overflowed = false;
            Generator::OverflowListener const overflow = [&] { overflowed = true; };
            generator.SubscribeOverflowStatus(overflow);
            generator.SubscribeTsPacket(listener);
            generator.Start();
            EXPECT_TRUE(WaitFor([&] { return count == packets; }));
            generator.Stop();
            generator.UnsubscribeTsPacket(listener);
            generator.UnsubscribeOverflowStatus(overflow);

            std::vector<TsPacket> const sent = SplitPackets(output);
            std::vector<size_t> seams;
            std::vector<size_t> units; // where each begins
            std::pair<size_t, Pcr> last;
            int64_t move = 0;
            for (size_t position = 0; position < sent.size(); ++position) {
                TsPacket const& packet = sent[position];
                if (packet.GetPid() != 0x101)
                    continue;
                if (packet.GetPayloadUnitStartIndicator())
                    units.push_back(position);
                Pcr const pcr = ReadPcr(packet);
                if (!pcr.IsValid())
                    continue;
                if (packet.GetDiscontinuityIndicator()) {
                    seams.push_back(position);
                    Pcr const expected =
                        last.second + Pcr(uint64_t(double(position - last.first) * 1504 * 27e6 / double(BITRATE)));
                    move = expected.IsEarlierThan(pcr) ? int64_t((pcr - expected).GetValue())
                                                       : -int64_t((expected - pcr).GetValue());
                }
                last = {position, pcr};
            }
            ASSERT_EQ(seams.size(), 1u) << context;
            // each side of the step as much off as the PCRs' lateness varies
            EXPECT_NEAR(double(move), double(stepMs) * 27'000, 10 * 27'000) << context;
            ASSERT_GT(units.size(), putBeforeStep) << context;
            EXPECT_LT(units[putBeforeStep - 1], seams[0]) << context;
            EXPECT_GT(units[putBeforeStep], seams[0]) << context;
            EXPECT_FALSE(overflowed) << context;
        }
}

/// Programs of video and audio whose clocks drift, jitter and step, whose producers stall, on a sender that wakes late,
/// at rates about that of the multiplex. What the output says is read from its bytes alone.
class MultiplexerSearch : public Multiplexer {
protected:
    static constexpr uint64_t DELAY_MS = 300;
    static constexpr uint64_t LEAD_US = 100'000; ///< by which a unit is put before the clock reaches its DTS
    static constexpr uint64_t TICKS_PER_US = 27;

    struct Unit_t {
        uint64_t putAt; ///< microseconds after the start
        unsigned program, pid;
        Pcr dts;
        ByteSlice bytes;
        bool isNewBase = false;
    };

    struct Program_t {
        Clock_t clock;
        Pcr origin;
        uint64_t stepAt = UINT64_MAX, stallAt = UINT64_MAX, stallLength = 0;
        int64_t stepUs = 0;
        bool isStepped = false;
    };

    /// What left: one PES packet of a PID.
    struct Sent_t {
        size_t first, last; ///< packet positions
        Pcr dts;
        Bytes payload;
    };

    struct Source_t {
        std::vector<ByteSlice> frames;
        uint64_t periodUs;
        unsigned pid;
        Type type;
    };

    static std::vector<ByteSlice> Frames(std::string const& path)
    {
        std::vector<ByteSlice> frames;
        ByteSlice bytes = ToSlice(ReadFile(path));
        for (int64_t const size : FfprobeNumbers(path, "packet=size")) {
            frames.push_back(bytes.Sub(0, size_t(size)));
            bytes.Skip(size_t(size));
        }
        return frames;
    }

    static Pcr ReadTimestamp(uint8_t const* bytes)
    {
        uint64_t const base = uint64_t(bytes[0] >> 1 & 7) << 30 | uint64_t(bytes[1]) << 22 |
                              uint64_t(bytes[2] >> 1) << 15 | uint64_t(bytes[3]) << 7 | uint64_t(bytes[4] >> 1);
        return Pcr(base, 0);
    }

    static std::map<unsigned, std::vector<Sent_t>> SentUnits(std::vector<TsPacket> const& packets)
    {
        std::map<unsigned, std::vector<Sent_t>> sent;
        std::map<unsigned, Sent_t> open;
        for (size_t position = 0; position < packets.size(); ++position) {
            TsPacket const& packet = packets[position];
            unsigned const pid = packet.GetPid();
            if (pid < 0x100 || pid >= 0x200 || packet.GetPayload().empty()) // a PCR of its own
                continue;
            if (packet.GetPayloadUnitStartIndicator()) {
                if (open.contains(pid))
                    sent[pid].push_back(std::move(open[pid]));
                open[pid] = {position, position, Pcr(), {}};
            }
            if (!open.contains(pid))
                continue;
            open[pid].last = position;
            Append(open[pid].payload, ByteView(packet.GetPayload().data(), packet.GetPayload().size()));
        }
        for (auto& [pid, units] : sent) // the header off, and the time that it gives
            for (Sent_t& unit : units) {
                Bytes const& pes = unit.payload;
                bool const hasDts = (pes[7] & 0xC0) == 0xC0;
                unit.dts = ReadTimestamp(&pes[hasDts ? 14 : 9]);
                unit.payload.erase(unit.payload.begin(), unit.payload.begin() + 9 + pes[8]);
            }
        return sent;
    }

    std::vector<Source_t> sources;
};

TEST_F(MultiplexerSearch, AStepOfOneClockCostsNoProgramItsUnitsAndOverloadIsTold)
{
    sources = {
        {Frames(Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -g 25 -bf 0 -b:v 300k", "h264")), 40'000,
         0, Type::AvcVideo},
        {Frames(Ffmpeg("-f lavfi -i sine=r=48000:d=2 -c:a mp2 -ac 1 -b:a 64k", "mp2")), 24'000, 1, Type::Mpeg1Audio}};
    constexpr uint64_t RUN_US = 4'000'000;
    TempDir directory;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        std::mt19937 random(seed);
        auto const uniform = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
        auto const chance = [&](double p) { return uniform(0, 1) < p; };
        unsigned const programCount = 2 + random() % 15;
        double const load = uniform(0.5, 1.2);
        std::string const context = "seed " + std::to_string(seed) + ", " + std::to_string(programCount) +
                                    " programs at " + std::to_string(load) + " of the rate";

        // Programs, each with a clock that may wrap, a step and a stall.
        std::map<unsigned, Program_t> programs;
        ProgramMap map;
        std::vector<Unit_t> units;
        uint64_t mediaPackets = 0;
        for (unsigned n = 1; n <= programCount; ++n) {
            Program_t& program = programs[n];
            program.origin =
                chance(0.3) ? Pcr(0) - Pcr(uint64_t(uniform(0, 3e6)) * TICKS_PER_US) : Pcr(uint64_t(uniform(0, 1e12)));
            if (chance(0.6)) {
                program.stepAt = uint64_t(uniform(0.5e6, 2.5e6));
                double const seconds =
                    chance(0.4) ? uniform(0.001, 0.15) : std::exp(uniform(std::log(0.15), std::log(20)));
                program.stepUs = int64_t(seconds * 1e6) * (chance(0.5) ? 1 : -1);
            }
            if (chance(0.3))
                program.clock.drift = int64_t(uniform(-200, 200));
            if (chance(0.3)) // a reading that is off for a moment, or for longer, by up to 20 ms
                program.clock.jitter = int64_t(uniform(-20e3, 20e3)) * int64_t(TICKS_PER_US);
            if (chance(0.3))
                program.clock.jitterMs = uint64_t(uniform(1, 90));
            if (chance(0.3)) {
                program.stallAt = uint64_t(uniform(0.2e6, 3e6));
                program.stallLength = uint64_t(uniform(50e3, 150e3));
            }
            Program& announced = map[n] = {.m_ProgramNumber = n, .m_PmtPid = uint16_t(0x1000 + n)};
            for (Source_t const& source : sources) {
                unsigned const pid = 0x100 + 2 * n + source.pid;
                announced.m_Streams.push_back({pid, source.type});
                for (uint64_t k = 0, at = 0; at < RUN_US; ++k, at += source.periodUs) {
                    ByteSlice const& frame = source.frames[k % source.frames.size()];
                    mediaPackets += (frame.size() + 14 + 183) / 184;
                    bool const isNewBase = at >= program.stepAt;
                    int64_t const shift = isNewBase ? program.stepUs : 0;
                    units.push_back(
                        {at, n, pid, Shifted(program.origin, int64_t(at + LEAD_US) + shift), frame, isNewBase});
                }
            }
        }
        std::stable_sort(units.begin(), units.end(),
                         [](Unit_t const& a, Unit_t const& b) { return a.putAt < b.putAt; });

        // The load counts the media only; PCRs and tables come on top.
        uint64_t const overhead = programCount * 1000 / 30 + (programCount + 2) * 3;
        uint64_t const bitrate = uint64_t((double(mediaPackets) * 1e6 / RUN_US / load + double(overhead)) * 1504);
        generator.SetBitrate(bitrate);
        generator.SetDelay(DELAY_MS);
        generator.PutProgramMap(map);
        for (auto& [n, program] : programs)
            generator.SetStc(n, &program.clock);
        auto const packets = size_t(double(RUN_US) * 1e-6 * double(bitrate) / 1504);
        // Each event runs on the sender, after the packet that ends a late unit has been delivered.
        size_t overloads = 0, delivered = 0, toldInOutput = 0;
        Generator::OverflowListener const overflow = [&] {
            ++overloads;
            toldInOutput += delivered < packets;
        };
        generator.SubscribeOverflowStatus(overflow);

        uint64_t const start = Qen::Time::GetTicks1M();
        for (auto& [n, program] : programs) {
            program.clock.offset = program.origin - Pcr(Qen::Time::GetTicks27M());
            program.clock.driftFrom = Qen::Time::GetTicks27M();
        }
        size_t next = 0;
        Bytes const output = Run(packets, [&](size_t count) {
            delivered = count + 1;
            if (count % 3001 == 3000) // the sender wakes late; with a stall of the producer, that leaves 100 ms
                clock.AdvanceMicroseconds(uint64_t(uniform(30e3, 150e3)));
            uint64_t const now = Qen::Time::GetTicks1M() - start;
            for (; next < units.size() && units[next].putAt <= now; ++next) {
                Unit_t const& unit = units[next];
                Program_t& program = programs[unit.program];
                if (unit.putAt >= program.stallAt && unit.putAt < program.stallAt + program.stallLength &&
                    now < program.stallAt + program.stallLength)
                    break; // kept back, and sent in a burst; this holds the others back too, a little
                if (unit.isNewBase && !program.isStepped) {
                    program.isStepped = true;
                    program.clock.offset = Shifted(program.clock.offset, program.stepUs);
                }
                generator.PutAccessUnit(unit.pid, {unit.bytes, unit.dts, unit.dts});
            }
        });
        generator.UnsubscribeOverflowStatus(overflow);

        // The PCRs: accurate on each line from a discontinuity, and close enough together.
        std::vector<TsPacket> const sentPackets = SplitPackets(output);
        std::map<unsigned, std::vector<std::pair<size_t, Pcr>>> lines; // PCR PID: where each line starts
        std::map<unsigned, std::vector<size_t>> discontinuities;
        std::map<unsigned, std::vector<int64_t>> moves; // of the line at each discontinuity
        double const ticksPerPacket = 1504 * 27e6 / double(bitrate);
        std::map<unsigned, size_t> lastPcrAt;
        uint64_t worstPcr = 0;
        size_t longestGap = 0;
        for (size_t position = 0; position < sentPackets.size(); ++position) {
            TsPacket const& packet = sentPackets[position];
            Pcr const pcr = ReadPcr(packet);
            if (!pcr.IsValid())
                continue;
            unsigned const pid = packet.GetPid();
            if (lastPcrAt.contains(pid))
                longestGap = std::max(longestGap, position - lastPcrAt[pid]);
            lastPcrAt[pid] = position;
            Pcr expected;
            if (!lines[pid].empty()) {
                auto const [from, base] = lines[pid].back();
                expected = base + Pcr(uint64_t(double(position - from) * ticksPerPacket));
            }
            if (lines[pid].empty() || packet.GetDiscontinuityIndicator()) {
                if (!lines[pid].empty()) {
                    discontinuities[pid].push_back(position);
                    moves[pid].push_back(expected.IsEarlierThan(pcr) ? int64_t((pcr - expected).GetValue())
                                                                     : -int64_t((expected - pcr).GetValue()));
                }
                lines[pid].emplace_back(position, pcr);
                continue;
            }
            worstPcr = std::max(worstPcr, Pcr::AbsDiff(expected, pcr).GetValue());
        }
        EXPECT_LE(worstPcr, PCR_ACCURACY) << context;
        EXPECT_LE(double(longestGap) * 1504 / double(bitrate), 0.040) << context;
        auto const pcrAt = [&](unsigned pid, size_t position) {
            auto const& starts = lines[pid];
            auto const line =
                std::prev(std::upper_bound(starts.begin(), starts.end(), std::pair(position, Pcr(0)),
                                           [](auto const& a, auto const& b) { return a.first < b.first; }));
            return line->second + Pcr(uint64_t(double(position - line->first) * ticksPerPacket));
        };

        // Every unit: whole and in order, on the time base of the PCRs around it, and in time unless overload was told.
        auto const sent = SentUnits(sentPackets);
        size_t late = 0;
        for (auto const& [n, program] : programs) {
            unsigned const pcrPid = 0x100 + 2 * n;
            // Going back, video and audio go backwards too, which is no step of its own. A step of any size moves the
            // line by as much: the units on each side keep their lead. Drift and jitter move nothing.
            std::string const about = context + ", program " + std::to_string(n) + " stepping " +
                                      std::to_string(program.stepUs) + " us at " + std::to_string(program.stepAt) +
                                      (program.isStepped ? "" : " (not reached)") + ", drifting " +
                                      std::to_string(program.clock.drift) + " ppm, jittering " +
                                      std::to_string(program.clock.jitter / int64_t(TICKS_PER_US)) + " us";
            // A step too small to tell from jitter is taken for it, unless video or audio goes back with it.
            double const drift = double(std::abs(program.clock.drift)) * 1e-6 * double(RUN_US * TICKS_PER_US);
            double const jitter = double(std::abs(program.clock.jitter));
            double const step = double(std::abs(program.stepUs) * int64_t(TICKS_PER_US));
            double const threshold = double(MuxTimeBase::STEP_THRESHOLD);
            bool const isTaken = program.isStepped && step > threshold + drift + jitter;
            bool const isUnclear =
                program.isStepped && !isTaken && (step >= threshold - drift - jitter || program.stepUs < 0);
            if (!isUnclear) {
                ASSERT_EQ(discontinuities[pcrPid].size(), isTaken ? 1u : 0u) << about;
            }
            ASSERT_LE(discontinuities[pcrPid].size(), program.isStepped ? 1u : 0u) << about;
            if (!discontinuities[pcrPid].empty()) {
                // but for drift over the run, jitter, and what the line follows the clock in the 40 ms between two
                // readings, at 2,000 ppm
                double const following = 2e-3 * 40e3 * double(TICKS_PER_US);
                EXPECT_NEAR(double(moves[pcrPid][0]), double(program.stepUs * int64_t(TICKS_PER_US)),
                            double(PCR_ACCURACY) + drift + jitter + following)
                    << about;
            }
            for (Source_t const& source : sources) {
                unsigned const pid = 0x100 + 2 * n + source.pid;
                std::vector<Unit_t const*> expected;
                for (Unit_t const& unit : units)
                    if (unit.pid == pid)
                        expected.push_back(&unit);
                auto const& leaving = sent.contains(pid) ? sent.at(pid) : std::vector<Sent_t>{};
                size_t j = 0, missing = 0;
                for (Sent_t const& unit : leaving) {
                    while (j < expected.size() && !std::ranges::equal(expected[j]->bytes, unit.payload))
                        ++j, ++missing;
                    ASSERT_LT(j, expected.size()) << context << ": a unit of PID " << pid << " came out changed";
                    Unit_t const& original = *expected[j++];
                    EXPECT_EQ(unit.dts.GetBase(), original.dts.GetBase()) << context;
                    Pcr const atStart = pcrAt(pcrPid, unit.first);
                    int64_t const lead = original.dts.IsEarlierThan(atStart)
                                             ? -int64_t((atStart - original.dts).GetValue())
                                             : int64_t((original.dts - atStart).GetValue());
                    // A unit put while the output is behind after a late wake-up is that much early
                    EXPECT_LE(lead, int64_t((DELAY_MS * 1000 + LEAD_US + 150'000) * TICKS_PER_US))
                        << context << ", PID " << pid << ": sent too early for its time base";
                    late += original.dts.IsEarlierThan(pcrAt(pcrPid, unit.last) + Pcr(uint64_t(ticksPerPacket)));
                    if (!discontinuities[pcrPid].empty()) {
                        size_t const seam = discontinuities[pcrPid].front();
                        EXPECT_TRUE(original.isNewBase ? unit.first > seam : unit.last < seam)
                            << context << ", PID " << pid << ": a unit on the wrong side of its PCR " << seam << " "
                            << unit.first << "-" << unit.last << (original.isNewBase ? " new" : " old") << " put at "
                            << original.putAt << " step " << program.stepUs << " at " << program.stepAt;
                    }
                }
                EXPECT_TRUE(missing == 0 || overloads > 0) << context << ", PID " << pid << " lost " << missing;
                if (load < 0.9) {
                    EXPECT_GT(leaving.size() + 10, expected.size() * 9 / 10) << context << ", PID " << pid;
                }
            }
        }
        EXPECT_GE(toldInOutput, late) << context << ": units late, untold";
        if (load < 0.9) {
            EXPECT_EQ(late + overloads, 0u) << context;
        } else if (load > 1.15) { // more than the 400 ms that a unit may wait have piled up
            EXPECT_GT(overloads, 0u) << context;
        }

        ExpectSoundStream(output);
        std::string const path = directory.Write("out.ts", output);
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_packets " + Quote(path) + " 2>&1 >/dev/null"), "") << context;
    }
}

/// A subscriber that blocks while the producer goes on: the output catches up as fast as it can, and sends what it
/// would have sent without the stall. The PCRs stay on their line, no unit leaves early or late for it, and the PAT and
/// PMT keep their interval as receivers measure it, by position at the bitrate (ETSI TR 101 290, 1.3 and 1.5).
TEST_F(MultiplexerSearch, AnOutputThatStallsSendsWhatItWouldHaveSent)
{
    constexpr uint64_t BITRATE = 1'504'000; // a packet a millisecond
    constexpr uint64_t UNIT_US = 24'000;
    constexpr uint64_t DELAY = 700;
    struct Case_t {
        uint64_t stallMs, everyPackets;
    };
    for (auto const [stallMs, everyPackets] : {Case_t{60, 290}, {1'200, 0}, {3'000, 0}, {6'400, 0}}) {
        std::string const context = "stalls of " + std::to_string(stallMs) + " ms";
        Generator generator;
        generator.SetBitrate(BITRATE);
        generator.SetDelay(DELAY);
        generator.PutProgramMap(AudioPrograms(1));
        generator.SetStc(1, &stc);
        Pcr start;
        uint64_t startUs = 0;
        size_t put = 0;
        auto const putDue = [&] {
            for (; put * UNIT_US <= Qen::Time::GetTicks1M() - startUs; ++put) {
                Pcr const pts = start + Pcr((put * UNIT_US + LEAD_US) * TICKS_PER_US);
                generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(put)), pts, pts});
            }
        };
        Bytes const output = RunOn(generator, 12'000, [&](size_t n) {
            if (n == 0) {
                start = stc.GetCurrentTime();
                startUs = Qen::Time::GetTicks1M();
            }
            if (everyPackets != 0 ? n % everyPackets == everyPackets - 1 : n == 1'000)
                for (uint64_t ms = 0; ms < stallMs; ++ms) {
                    clock.Advance(1);
                    putDue();
                }
            putDue();
        });

        std::vector<TsPacket> const packets = SplitPackets(output);
        EXPECT_EQ(CountDiscontinuities(output, 0x101), 0u) << context;
        EXPECT_LE(WorstPcrError(output, BITRATE), PCR_ACCURACY) << context;
        size_t firstPcrAt = 0;
        while (!ReadPcr(packets[firstPcrAt]).IsValid())
            ++firstPcrAt;
        auto const pcrAt = [&](size_t position) {
            return ReadPcr(packets[firstPcrAt]) + Pcr(PacketsToTicks(position - firstPcrAt, BITRATE));
        };
        auto const sent = SentUnits(packets);
        ASSERT_TRUE(sent.contains(0x101)) << context;
        EXPECT_GE(sent.at(0x101).size() + 20, put) << context;
        for (Sent_t const& unit : sent.at(0x101)) {
            EXPECT_TRUE(pcrAt(unit.last).IsEarlierThan(unit.dts)) << context << ": late at " << unit.last;
            EXPECT_LE((unit.dts - pcrAt(unit.first)).GetValue(), (DELAY * 1000 + LEAD_US + 25'000) * TICKS_PER_US)
                << context << ": early at " << unit.first;
        }
        for (unsigned const pid : {0u, 0x1000u}) { // PAT and PMT
            std::vector<size_t> starts;
            for (size_t position = 0; position < packets.size(); ++position)
                if (packets[position].GetPid() == pid && packets[position].GetPayloadUnitStartIndicator())
                    starts.push_back(position);
            ASSERT_GT(starts.size(), 20u) << context;
            for (size_t i = 1; i < starts.size(); ++i)
                EXPECT_LE(starts[i] - starts[i - 1], 500u) << context << ", PID " << pid << " at " << starts[i];
        }
    }
}

/// A stall longer than a stream's queue holds: each unit put once the queue is full is dropped with a line and tells of
/// overload, and costs only itself; the units before and after leave whole, in order and on time.
TEST_F(MultiplexerSearch, AStallLongerThanTheQueueHoldsCostsOnlyTheUnitsThatDidNotFit)
{
    constexpr uint64_t BITRATE = 8'000'000;
    constexpr uint64_t UNIT_US = 24'000;
    constexpr size_t UNIT_BYTES = 100 * TsPacket::MAX_PAYLOAD_SIZE; // 101 packets behind its header
    constexpr uint64_t STALL_MS = 9'000;                            // the queue of 30,000 packets holds 7.1 s of them
    Generator generator;
    generator.SetBitrate(BITRATE);
    generator.SetDelay(700);
    generator.PutProgramMap(AudioPrograms(1));
    generator.SetStc(1, &stc);
    size_t overflows = 0;
    Generator::OverflowListener const overflow = [&] { ++overflows; };
    generator.SubscribeOverflowStatus(overflow);
    Pcr start;
    uint64_t startUs = 0;
    size_t put = 0;
    auto const putDue = [&] {
        for (; put * UNIT_US <= Qen::Time::GetTicks1M() - startUs; ++put) {
            Pcr const pts = start + Pcr((put * UNIT_US + LEAD_US) * TICKS_PER_US);
            generator.PutAccessUnit(0x101, {ByteSlice::Filled(UNIT_BYTES, uint8_t(put)), pts, pts});
        }
    };
    size_t const packets = BITRATE / 1504 * 12;
    Bytes const output = RunOn(generator, packets, [&](size_t n) {
        if (n == 0) {
            start = stc.GetCurrentTime();
            startUs = Qen::Time::GetTicks1M();
        }
        if (n == BITRATE / 1504)
            for (uint64_t ms = 0; ms < STALL_MS; ++ms) {
                clock.Advance(1);
                putDue();
            }
        putDue();
    });
    generator.UnsubscribeOverflowStatus(overflow);

    BroadcastWitness witness(BITRATE);
    auto faults = witness.Check(output);
    faults.erase("2.5 PTS_error"); // across the units dropped
    EXPECT_TRUE(faults.empty()) << BroadcastWitness::Describe(faults);
    auto const sent = SentUnits(SplitPackets(output));
    ASSERT_TRUE(sent.contains(0x101));
    std::vector<size_t> numbers; // of the units that left, by the byte they are filled with
    for (Sent_t const& unit : sent.at(0x101)) {
        ASSERT_EQ(unit.payload.size(), UNIT_BYTES);
        ASSERT_TRUE(std::ranges::all_of(unit.payload, [&](uint8_t b) { return b == unit.payload[0]; }));
        numbers.push_back(unit.payload[0]);
    }
    size_t gaps = 0, dropped = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        size_t const step = (numbers[i] - numbers[i - 1] + 256) % 256;
        gaps += step != 1;
        dropped += step - 1;
    }
    EXPECT_EQ(gaps, 1u); // one run, of the units put while the queue was full
    EXPECT_GT(dropped, 50u);
    EXPECT_EQ(log.Count("Failed to queue TS packet."), dropped);
    EXPECT_EQ(overflows, dropped);
}

/// A clock that steps back by 50 ms and creeps on, as one recovered from late PCRs may, on a delay much shorter than
/// the 700 ms that its units could otherwise wait for it: the clock stands where it reads once a unit could wait no
/// longer, so that none leaves after its DTS, and what it creeps on after that is drift, or a step of its own.
TEST_F(MultiplexerSearch, UnitsWaitingForACreepingClockLeaveBeforeTheirDts)
{
    constexpr uint64_t BITRATE = 1'504'000; // a packet a millisecond
    constexpr uint64_t UNIT_US = 24'000;
    constexpr uint64_t STEP_AT_US = 1'000'000, CREEP_US = 800'000;
    struct Case_t {
        uint64_t delayMs;
        int64_t creepMs;
        size_t discontinuities;
    };
    for (auto const [delayMs, creepMs, discontinuities] :
         {Case_t{50, 0, 1}, {50, 20, 1}, {50, 50, 2}, {100, 20, 1}, {300, 20, 1}, {300, 50, 2}}) {
        std::string const context =
            "delay " + std::to_string(delayMs) + " ms, creeping " + std::to_string(creepMs) + " ms";
        Generator generator;
        generator.SetBitrate(BITRATE);
        generator.SetDelay(delayMs);
        generator.PutProgramMap(AudioPrograms(1));
        generator.SetStc(1, &stc);
        Pcr start;
        uint64_t startUs = 0;
        size_t put = 0;
        Pcr const line = stc.offset;
        auto const putDue = [&] {
            uint64_t const nowUs = Qen::Time::GetTicks1M() - startUs;
            int64_t shiftUs = 0;
            if (nowUs >= STEP_AT_US)
                shiftUs =
                    -50'000 - int64_t(std::min(nowUs - STEP_AT_US, CREEP_US)) * creepMs * 1000 / int64_t(CREEP_US);
            stc.offset = Shifted(line, shiftUs);
            for (; put * UNIT_US <= nowUs; ++put) {
                Pcr const pts = Shifted(start + Pcr((put * UNIT_US + LEAD_US) * TICKS_PER_US), shiftUs);
                generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(put)), pts, pts});
            }
        };
        Bytes const output = RunOn(generator, 4'000, [&](size_t n) {
            if (n == 0) {
                start = stc.GetCurrentTime();
                startUs = Qen::Time::GetTicks1M();
            }
            putDue();
        });
        stc.offset = line;
        BroadcastWitness witness(BITRATE);
        auto const& faults = witness.Check(output);
        EXPECT_TRUE(faults.empty()) << context << ": " << BroadcastWitness::Describe(faults);
        EXPECT_EQ(CountDiscontinuities(output, 0x101), discontinuities) << context;
    }
}

/// A clock whose first readings after SetStc hold a transient, as one recovered from the first PCRs of a source may:
/// the transient is not the clock's line, and costs no discontinuity, and no later unit its lead.
TEST_F(MultiplexerSearch, ATransientInAClocksFirstReadingsIsNotItsLine)
{
    constexpr uint64_t BITRATE = 1'504'000; // a packet a millisecond
    constexpr uint64_t UNIT_US = 24'000;
    constexpr uint64_t DELAY = 700;
    struct TransientClock_t : Stc {
        Pcr GetCurrentTime() const override
        {
            uint64_t const now = Qen::Time::GetTicks27M();
            bool const isOff = now >= from && now < from + length;
            return Pcr(now) + offset + (isOff ? transient : Pcr(0));
        }
        void SetDelay(Pcr const&) override {}

        Pcr offset, transient;
        uint64_t from = 0, length = 0;
    };
    for (int64_t const transientMs : {-40, 40, -90})
        for (uint64_t const fromMs : {30, 45, 100})
            for (uint64_t const lengthMs : {60, 120}) {
                std::string const context = std::to_string(transientMs) + " ms for " + std::to_string(lengthMs) +
                                            " ms from " + std::to_string(fromMs) + " ms";
                uint64_t const start = Qen::Time::GetTicks27M();
                TransientClock_t clock;
                clock.offset = Pcr(uint64_t(1e9) * TICKS_PER_US) - Pcr(start);
                clock.transient = Shifted(Pcr(0), transientMs * 1000);
                clock.from = start + fromMs * 1000 * TICKS_PER_US;
                clock.length = lengthMs * 1000 * TICKS_PER_US;
                Generator generator;
                generator.SetBitrate(BITRATE);
                generator.SetDelay(DELAY);
                generator.PutProgramMap(AudioPrograms(1));
                generator.SetStc(1, &clock);
                size_t put = 10; // the source's units come later: the clock is read for PCRs alone until then
                Bytes const output = RunOn(generator, 3'000, [&](size_t) {
                    for (; put * UNIT_US * TICKS_PER_US <= Qen::Time::GetTicks27M() - start; ++put) {
                        Pcr const pts = Pcr(start) + clock.offset + Pcr((put * UNIT_US + LEAD_US) * TICKS_PER_US);
                        generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(put)), pts, pts});
                    }
                });

                std::vector<TsPacket> const packets = SplitPackets(output);
                EXPECT_EQ(CountDiscontinuities(output, 0x101), 0u) << context;
                EXPECT_LE(WorstPcrError(output, BITRATE), PCR_ACCURACY) << context;
                size_t firstPcrAt = 0;
                while (!ReadPcr(packets[firstPcrAt]).IsValid())
                    ++firstPcrAt;
                auto const sent = SentUnits(packets);
                ASSERT_TRUE(sent.contains(0x101)) << context;
                // The PCRs lag the clock as it read when they left, up to a burst early; the first unit waits for its
                // stream's pacing to start.
                for (Sent_t const& unit : sent.at(0x101) | std::views::drop(1)) {
                    Pcr const pcr =
                        ReadPcr(packets[firstPcrAt]) + Pcr(PacketsToTicks(unit.first - firstPcrAt, BITRATE));
                    double const leadMs = double(int64_t((unit.dts - pcr).GetValue())) / 27'000;
                    EXPECT_NEAR(leadMs, double(DELAY + LEAD_US / 1000), 25) << context << ", at " << unit.first;
                }
            }
}

/// Programs on clocks of every shape: read directly, with drift up to 2,000 ppm and uniform, one-sided or bursty
/// jitter, or recovered by a RealTimeStc from the PCRs of a source that arrive late; with a start-up transient, with a
/// step of either sign near every threshold, and with the output stalling for 50 ms to 6 s, at loads up to overload. A
/// monitor of ETSI TR 101 290 and of ISO/IEC 13818-1's timing reads the output, and ffprobe too.
TEST_F(MultiplexerSearch, ClocksOfEveryShapeAndOutputStallsKeepTheStreamSound)
{
    constexpr uint32_t SEEDS = 40; // searched by hand with 1,000
    constexpr uint64_t RUN_US = 3'000'000;
    constexpr uint64_t DELAY = 700;
    constexpr uint64_t PCR_INTERVAL_US = 40'000;
    sources = {
        {Frames(Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -g 25 -bf 0 -b:v 300k", "h264")), 40'000,
         0, Type::AvcVideo},
        {Frames(Ffmpeg("-f lavfi -i sine=r=48000:d=2 -c:a mp2 -ac 1 -b:a 64k", "mp2")), 24'000, 1, Type::Mpeg1Audio}};

    /// A source's clock as the host hands it over: read directly, or recovered from its PCRs.
    struct SearchClock_t : Stc {
        Pcr GetCurrentTime() const override
        {
            uint64_t const now = Qen::Time::GetTicks27M();
            int64_t off = 0;
            if (jitterShape == 1)
                off = std::uniform_int_distribution<int64_t>(-jitter, jitter)(random);
            else if (jitterShape == 2)
                off = std::uniform_int_distribution<int64_t>(0, jitter)(random);
            else if (jitterShape == 3)
                off = (now - start) / 27'000 % 97 < burstMs ? jitter : 0;
            if (now >= transientFrom && now < transientFrom + transientLength)
                off += transient;
            return Shifted(SourceAt(now), off / 27);
        }
        void SetDelay(Pcr const&) override {}

        Pcr SourceAt(uint64_t now) const
        {
            auto const elapsed = int64_t(now - start);
            return Shifted(origin + Pcr(uint64_t(elapsed)),
                           (elapsed * drift / 1'000'000 + (isStepped ? stepUs : 0) * 27) / 27);
        }

        uint64_t start = 0;
        Pcr origin;
        int64_t drift = 0, stepUs = 0, jitter = 0, transient = 0;
        int jitterShape = 0;
        uint64_t burstMs = 0, transientFrom = 0, transientLength = 0, stepAt = UINT64_MAX;
        bool isStepped = false;
        mutable std::mt19937 random;
    };

    TempDir directory;
    std::vector<uint32_t> seeds(SEEDS);
    std::iota(seeds.begin(), seeds.end(), 1);
    // and those, of 300, where a step of 10 s came between a unit's time and its putting, on the clock or in another
    // stream, and the unit's own times had not yet jumped
    seeds.insert(seeds.end(), {63, 73, 80, 83, 105, 137, 145, 151, 225, 231, 240, 252, 255, 261});
    // and of 1,000, where a stream's times jumped ahead across what it lost, and the clock stepped while that settled
    seeds.insert(seeds.end(), {209, 222});
    // and of 1,000, where a clock recovered from late PCRs crept on after a step back, and units waited for it to
    // settle
    seeds.insert(seeds.end(), {234, 902});
    // and where a clock stepped back by 10 s while the output stalled and the program's source had lost both streams
    seeds.insert(seeds.end(), {821});
    // and where a clock recovered from ten PCRs stepped back by 10 s, and read for a while between its lines, already
    // after the DTS of the units that waited for it
    seeds.insert(seeds.end(), {768, 812});
    for (uint32_t const seed : seeds) {
        std::mt19937 random(seed);
        auto const uniform = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
        auto const chance = [&](double p) { return uniform(0, 1) < p; };
        unsigned const programCount = 1 + random() % 4;
        double load = uniform(0.3, 1.3);
        if (std::mt19937 loadRandom(seed * 6007 + 29); loadRandom() % 8 == 0) // drawn apart, as the losses below are
            load = std::uniform_real_distribution(1.3, 2.3)(loadRandom);
        uint64_t const start = Qen::Time::GetTicks27M();

        std::vector<std::unique_ptr<SearchClock_t>> clocks;
        std::vector<std::unique_ptr<RealTimeStc>> recovered; // null where the clock is read directly
        std::vector<int64_t> latenessUs;
        struct Loss_t { // of the source's units, before the multiplexer: of its video, its audio or both
            uint64_t fromUs = 0, lengthUs = 0;
            unsigned sources = 0;
        };
        std::vector<Loss_t> losses;
        std::mt19937 lossRandom(seed * 7919 + 13); // apart, so that each seed keeps its clocks and stalls
        auto const lossUniform = [&](double low, double high) {
            return std::uniform_real_distribution(low, high)(lossRandom);
        };
        bool hasLongLoss = false;
        ProgramMap map;
        double mediaPacketsPerSecond = 0;
        std::string context = "seed " + std::to_string(seed) + " at load " + std::to_string(load);
        for (unsigned n = 1; n <= programCount; ++n) {
            auto& clock = *clocks.emplace_back(std::make_unique<SearchClock_t>());
            clock.random.seed(seed * 100 + n);
            clock.start = start;
            clock.origin = chance(0.2) ? Pcr(0) - Pcr(uint64_t(uniform(0, 2e6)) * 27) : Pcr(uint64_t(uniform(0, 1e12)));
            bool const isRecovered = chance(0.4);
            size_t const history = chance(0.5) ? 1 : 10;
            recovered.emplace_back(isRecovered ? std::make_unique<RealTimeStc>(history) : nullptr);
            latenessUs.push_back(chance(0.5) ? 5'000 : 0);
            if (chance(0.5))
                clock.drift = int64_t(uniform(-2000, 2000));
            if (!isRecovered && chance(0.6)) {
                clock.jitterShape = 1 + int(random() % 3);
                clock.jitter = int64_t(uniform(0, 10'000)) * 27;
                clock.burstMs = uint64_t(uniform(1, 60));
            }
            if (!isRecovered && chance(0.3)) {
                clock.transient = int64_t(uniform(40, 90)) * (chance(0.5) ? 27'000 : -27'000);
                clock.transientFrom = start + uint64_t(uniform(30, 100)) * 27'000;
                clock.transientLength = uint64_t(uniform(60, 120)) * 27'000;
            }
            if (chance(0.7)) {
                clock.stepAt = start + uint64_t(uniform(0.8e6, 2.2e6)) * 27;
                double const ms = chance(0.15) ? 10'000 : chance(0.5) ? uniform(15, 40) : uniform(40, 150);
                clock.stepUs = int64_t(ms * 1000) * (chance(0.5) ? 1 : -1);
            }
            Loss_t& loss = losses.emplace_back();
            std::string lost;
            if (lossUniform(0, 1) < 0.5) {
                loss = {uint64_t(lossUniform(0.5e6, 2e6)),
                        uint64_t(std::exp(lossUniform(std::log(30e3), std::log(2.5e6)))),
                        1 + unsigned(lossRandom() % 3)};
                // Beyond a load of 1 the backlog grows while the stream is lost, and the gap with it
                hasLongLoss = hasLongLoss || double(loss.lengthUs) * std::max(load, 1.0) > 600e3;
                lost = ", losing " +
                       std::string(loss.sources == 1   ? "video"
                                   : loss.sources == 2 ? "audio"
                                                       : "both") +
                       " for " + std::to_string(loss.lengthUs) + " us at " + std::to_string(loss.fromUs) + " us";
            }
            Program& program = map[n] = {.m_ProgramNumber = n, .m_PmtPid = uint16_t(0x1000 + n)};
            for (Source_t const& source : sources) {
                program.m_Streams.push_back({0x100 + 2 * n + source.pid, source.type});
                size_t bytes = 0;
                for (ByteSlice const& frame : source.frames)
                    bytes += frame.size() + 14 + 183;
                mediaPacketsPerSecond +=
                    double(bytes / 184) / double(source.frames.size()) * 1e6 / double(source.periodUs);
            }
            context += "; program " + std::to_string(n) +
                       (isRecovered ? " recovered from " + std::to_string(history) + " PCRs late by " +
                                          std::to_string(latenessUs.back()) + " us and up to 10 ms more"
                                    : " read") +
                       ", drift " + std::to_string(clock.drift) + " ppm, jitter " + std::to_string(clock.jitterShape) +
                       "/" + std::to_string(clock.jitter / 27) + " us, transient " +
                       std::to_string(clock.transient / 27) + " us, step " + std::to_string(clock.stepUs) + " us" +
                       lost;
        }
        uint64_t const overhead = programCount * 1000 / 30 + (programCount + 2) * 3;
        auto const bitrate = uint64_t((mediaPacketsPerSecond / load + double(overhead)) * 1504);
        uint64_t stallAt = UINT64_MAX, stallMs = 0, stallEvery = 0;
        if (chance(0.5)) {
            stallAt = uint64_t(uniform(0.5, 2.0) * double(bitrate) / 1504);
            stallMs = uint64_t(std::exp(uniform(std::log(50), std::log(6000))));
            if (chance(0.3))
                stallEvery = uint64_t(uniform(0.2, 0.6) * double(bitrate) / 1504), stallMs = 60;
        }
        context += "; " + std::to_string(bitrate) + " bit/s, stalls of " + std::to_string(stallMs) + " ms";

        Generator generator;
        generator.SetBitrate(bitrate);
        generator.SetDelay(DELAY);
        generator.PutProgramMap(map);
        for (unsigned n = 1; n <= programCount; ++n)
            generator.SetStc(n,
                             recovered[n - 1] ? static_cast<Stc const*>(recovered[n - 1].get()) : clocks[n - 1].get());
        size_t overloads = 0;
        Generator::OverflowListener const overflow = [&] { ++overloads; };
        generator.SubscribeOverflowStatus(overflow);

        std::vector<std::vector<size_t>> put(programCount, std::vector<size_t>(2, 0));
        // A unit now and then comes after the next ones of its stream: displaced by one, or by 2 to 20.
        std::mt19937 orderRandom(seed * 4099 + 31);
        std::mt19937 distanceRandom(seed * 3571 + 17);
        unsigned const distance = distanceRandom() % 2 == 0 ? 1 : 2 + unsigned(distanceRandom() % 19);
        double const displacing = orderRandom() % 2 == 0 ? 0.03 : 0;
        struct Held_t {
            unsigned pid;
            AccessUnit unit;
            unsigned after; ///< how many of the next ones go first
        };
        std::vector<std::vector<std::optional<Held_t>>> held(programCount, std::vector<std::optional<Held_t>>(2));
        if (displacing > 0)
            context +=
                ", a unit in " + std::to_string(int(1 / displacing)) + " displaced by " + std::to_string(distance);
        // And now and then a copy of a unit comes at once, or after up to 30 later ones of its stream.
        std::mt19937 copyRandom(seed * 5237 + 41);
        unsigned const copyAfter = unsigned(copyRandom() % 31);
        double const copying = copyRandom() % 2 == 0 ? 0.03 : 0;
        std::vector<std::vector<std::optional<Held_t>>> copies(programCount, std::vector<std::optional<Held_t>>(2));
        size_t copied = 0;
        if (copying > 0)
            context +=
                ", a unit in " + std::to_string(int(1 / copying)) + " copied " + std::to_string(copyAfter) + " later";
        log.Clear();
        std::vector<uint64_t> nextPcrUs(programCount, 0);
        std::vector<std::vector<std::pair<uint64_t, Pcr>>> arriving(programCount);
        auto const tick = [&] {
            uint64_t const now = Qen::Time::GetTicks27M();
            uint64_t const nowUs = (now - start) / 27;
            for (unsigned i = 0; i < programCount; ++i) {
                SearchClock_t& clock = *clocks[i];
                clock.isStepped = now >= clock.stepAt;
                if (recovered[i]) {
                    for (; nextPcrUs[i] <= nowUs; nextPcrUs[i] += PCR_INTERVAL_US) {
                        uint64_t const late = uint64_t(latenessUs[i] + int64_t(uniform(0, 10'000)));
                        arriving[i].emplace_back(now + late * 27, clock.SourceAt(now));
                    }
                    std::erase_if(arriving[i], [&](auto const& pcr) {
                        if (pcr.first > now)
                            return false;
                        recovered[i]->UpdateClock(pcr.second, Pcr(pcr.first));
                        return true;
                    });
                }
                for (Source_t const& source : sources)
                    for (size_t& k = put[i][source.pid]; k * source.periodUs <= nowUs; ++k) {
                        uint64_t const at = start + k * source.periodUs * 27;
                        SearchClock_t probe = clock;
                        probe.isStepped = at >= clock.stepAt;
                        Pcr const dts = probe.SourceAt(at) + Pcr(LEAD_US * 27);
                        Loss_t const& loss = losses[i];
                        uint64_t const atUs = k * source.periodUs;
                        if ((loss.sources >> source.pid & 1) && atUs >= loss.fromUs &&
                            atUs < loss.fromUs + loss.lengthUs)
                            continue;
                        unsigned const pid = 0x100 + 2 * (i + 1) + source.pid;
                        AccessUnit const unit{source.frames[k % source.frames.size()], dts, dts};
                        auto& waiting = held[i][source.pid];
                        if (source.pid == 1 && !waiting &&
                            std::uniform_real_distribution(0.0, 1.0)(orderRandom) < displacing) {
                            waiting.emplace(pid, unit, distance);
                            continue;
                        }
                        auto& copy = copies[i][source.pid];
                        auto const put = [&](AccessUnit const& next) { // and a copy whose turn it is
                            generator.PutAccessUnit(pid, next);
                            if (copy && copy->after-- == 0)
                                generator.PutAccessUnit(pid, copy->unit), copy.reset(), ++copied;
                        };
                        put(unit);
                        if (waiting && --waiting->after == 0)
                            put(waiting->unit), waiting.reset();
                        if (!copy && std::uniform_real_distribution(0.0, 1.0)(copyRandom) < copying) {
                            copy.emplace(pid, unit, copyAfter);
                            if (copyAfter == 0)
                                generator.PutAccessUnit(pid, unit), copy.reset(), ++copied;
                        }
                    }
            }
        };
        auto const packets = size_t(double(RUN_US) * 1e-6 * double(bitrate) / 1504);
        Bytes const output = RunOn(generator, packets, [&](size_t n) {
            if (n == stallAt || (stallEvery != 0 && n > stallAt && (n - stallAt) % stallEvery == 0))
                for (uint64_t ms = 0; ms < stallMs; ++ms) {
                    clock.Advance(1);
                    tick();
                }
            tick();
        });
        generator.UnsubscribeOverflowStatus(overflow);
        EXPECT_EQ(log.Count("Dropped a copy of a unit"), copied) << context;

        BroadcastWitness witness(bitrate);
        auto faults = witness.Check(output);
        bool const isOverloaded = load > 0.9 || overloads > 0;
        if (isOverloaded && overloads > 0) // told, and so allowed: units late or missing
            faults.erase("T late"), faults.erase("2.5 PTS_error"), faults.erase("1.6 PID_error");
        if (hasLongLoss) // what the source lost is missing
            faults.erase("2.5 PTS_error");
        EXPECT_TRUE(faults.empty()) << context << ": " << BroadcastWitness::Describe(faults);
        if (load < 0.9 && stallMs < 4'000) {
            EXPECT_EQ(overloads, 0u) << context;
        }

        // One discontinuity for each step that can be told, none for one that cannot, and none for anything else.
        for (unsigned n = 1; n <= programCount; ++n) {
            SearchClock_t const& clock = *clocks[n - 1];
            auto const& seams = witness.GetDiscontinuities();
            size_t const count = seams.contains(0x100 + 2 * n) ? seams.at(0x100 + 2 * n).size() : 0;
            double const noise =
                double(clock.jitter / 27'000) + (recovered[n - 1] ? 10 : 0) + double(std::abs(clock.drift)) * 3e-3;
            double const stepMs = double(std::abs(clock.stepUs)) / 1000;
            bool const isStepped = clock.stepAt < start + RUN_US * 27;
            bool const goesBack = clock.stepUs <= -40'000;
            bool const isClear = isStepped && (goesBack || stepMs > 25 + noise);
            bool const isHidden = !isStepped || (!goesBack && clock.stepUs > -24'000 && stepMs < 12.5 - noise);
            std::string at;
            if (seams.contains(0x100 + 2 * n))
                for (size_t const position : seams.at(0x100 + 2 * n))
                    at += " " + std::to_string(double(position) * 1504 / double(bitrate)) + " s";
            std::string const about = context + ": program " + std::to_string(n) + ", discontinuities at" + at;
            if (isClear && load > 1.3 && overloads > 0) { // the step waits behind a backlog that only grows
                EXPECT_LE(count, 1u) << about;
            } else if (isClear) {
                EXPECT_EQ(count, 1u) << about;
            } else if (isHidden) {
                EXPECT_EQ(count, 0u) << about;
            } else {
                EXPECT_LE(count, 1u) << about;
            }
        }

        // The run ends amid a unit of each stream, which ffprobe would find cut short: what its last unit begun of
        // each stream is left out.
        std::vector<TsPacket> const sent = SplitPackets(output);
        std::vector<bool> isLeftOut(sent.size());
        std::set<unsigned> ended;
        for (size_t n = sent.size(); n-- > 0;)
            if (unsigned const pid = sent[n].GetPid(); pid >= 0x100 && pid < 0x200 && !ended.contains(pid)) {
                isLeftOut[n] = true;
                if (sent[n].GetPayloadUnitStartIndicator())
                    ended.insert(pid);
            }
        Bytes whole;
        for (size_t n = 0; n < sent.size(); ++n)
            if (!isLeftOut[n])
                Append(whole, BytesOf(sent[n]));
        std::string const path = directory.Write("out.ts", whole);
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_packets " + Quote(path) + " 2>&1 >/dev/null"), "") << context;
    }
}

/// Start, Stop and a new program map at random moments, amid a program of video and audio put on time: Stop holds
/// what is queued, and Start sends it on; a new program map forgets it, but the rest of a unit that has begun to leave.
/// Every unit that leaves does so whole, once, in order and unchanged, the counters run on, and the output stays one
/// sound stream that ffprobe reads.
TEST_F(MultiplexerSearch, StartStopAndANewProgramMapAtRandomMomentsKeepTheStreamSound)
{
    constexpr uint32_t SEEDS = 12; // searched by hand with 300
    constexpr uint64_t BITRATE = 1'000'000;
    constexpr size_t PACKETS = 2'500; // 3.8 s
    sources = {
        {Frames(Ffmpeg("-f lavfi -i testsrc2=s=160x120:r=25:d=2 -c:v libx264 -g 25 -bf 0 -b:v 100k", "h264")), 40'000,
         0, Type::AvcVideo},
        {Frames(Ffmpeg("-f lavfi -i sine=r=48000:d=2 -c:a mp2 -ac 1 -b:a 64k", "mp2")), 24'000, 1, Type::Mpeg1Audio}};
    ProgramMap const map{{1,
                          {.m_ProgramNumber = 1,
                           .m_PmtPid = 0x1001,
                           .m_Streams = {{0x102, Type::AvcVideo}, {0x103, Type::Mpeg1Audio}}}}};
    TempDir directory;
    for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
        std::mt19937 random(seed);
        std::string context = "seed " + std::to_string(seed) + ":";
        Generator generator;
        generator.SetBitrate(BITRATE);
        generator.SetDelay(300);
        generator.PutProgramMap(map);
        generator.SetStc(1, &stc);

        std::mutex mutex; // the output, and what was put
        Bytes output;
        std::map<unsigned, std::vector<Bytes>> put;
        std::atomic<size_t> count = 0;
        // The sender waits at each moment until the event has begun, and then pauses after this packet; a moment that
        // comes amid the last event's calls waits for none.
        std::vector<size_t> moments(3);
        for (size_t& moment : moments)
            moment = 200 + random() % (PACKETS - 400);
        std::ranges::sort(moments);
        std::atomic<size_t> reached = 0, begun = 0;
        std::atomic<bool> isBusy = false;
        uint64_t const startUs = Qen::Time::GetTicks1M();
        Pcr const start = stc.GetCurrentTime();
        std::vector<size_t> next(sources.size(), 0);
        Generator::PacketListener const listener = [&](TsPacket const& packet, uint64_t) {
            std::lock_guard const lock(mutex);
            if (count == PACKETS)
                return;
            Append(output, BytesOf(packet));
            if (++count; reached < moments.size() && count == moments[reached]) {
                ++reached;
                while (begun != reached && !isBusy)
                    std::this_thread::yield();
            }
            uint64_t const nowUs = Qen::Time::GetTicks1M() - startUs;
            for (Source_t const& source : sources)
                for (size_t& k = next[source.pid]; k * source.periodUs <= nowUs; ++k) {
                    ByteSlice const& frame = source.frames[k % source.frames.size()];
                    Pcr const dts = start + Pcr((k * source.periodUs + LEAD_US) * TICKS_PER_US);
                    unsigned const pid = 0x102 + source.pid;
                    put[pid].emplace_back(frame.begin(), frame.end());
                    generator.PutAccessUnit(pid, {frame, dts, dts});
                }
        };
        generator.SubscribeTsPacket(listener);
        generator.Start();
        for (size_t const moment : moments) {
            ASSERT_TRUE(WaitFor([&] { return reached > begun; })) << context;
            bool const isNewMap = random() % 2 == 0;
            context += " " + std::to_string(moment) + ":";
            isBusy = true;
            ++begun;
            context += isNewMap ? " stop, the program map, and start" : " stop and start";
            generator.Stop();
            if (isNewMap) {
                generator.PutProgramMap(map);
                generator.SetStc(1, &stc);
            }
            generator.Start();
            isBusy = false;
        }
        ASSERT_TRUE(WaitFor([&] { return count == PACKETS; })) << context;
        generator.Stop();
        generator.UnsubscribeTsPacket(listener);

        BroadcastWitness witness(BITRATE);
        auto faults = witness.Check(output);
        EXPECT_TRUE(faults.empty()) << context << ": " << BroadcastWitness::Describe(faults);
        auto const sent = SentUnits(SplitPackets(output));
        for (auto const& [pid, units] : sent) {
            size_t j = 0;
            for (Sent_t const& unit : units) {
                while (j < put[pid].size() && put[pid][j] != unit.payload)
                    ++j;
                ASSERT_LT(j, put[pid].size())
                    << context << ": a unit of PID " << pid << " twice, out of order or changed";
                ++j;
            }
            EXPECT_GT(units.size(), put[pid].size() / 2) << context << ", PID " << pid;
        }
        std::string const path = directory.Write("out.ts", output);
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_packets " + Quote(path) + " 2>&1 >/dev/null"), "") << context;
    }
}

/// The monitor that the searches rely on finds each kind of damage in a clean output, and nothing else.
TEST_F(Multiplexer, TheBroadcastMonitorFindsEachFaultItLooksFor)
{
    constexpr uint64_t BITRATE = 1'504'000;
    generator.SetBitrate(BITRATE);
    generator.SetDelay(700);
    Announce(AudioPrograms(1));
    Pcr start;
    size_t put = 0;
    Bytes const clean = Run(3'000, [&](size_t n) {
        if (n == 0)
            start = stc.GetCurrentTime();
        for (; put * 24 <= n; ++put) { // at a packet a millisecond
            Pcr const pts = start + Pcr((put * 24 + 100) * 27'000);
            generator.PutAccessUnit(0x101, {ByteSlice::Filled(400, uint8_t(put)), pts, pts});
        }
    });
    ASSERT_THAT((BroadcastWitness(BITRATE).Check(clean)), testing::IsEmpty());

    auto const packets = SplitPackets(clean);
    auto const find = [&](auto const& holds, size_t from = 1'000) {
        while (from < packets.size() && !holds(packets[from]))
            ++from;
        return from * TsPacket::SIZE;
    };
    size_t const pcr = find([](TsPacket const& p) { return ReadPcr(p).IsValid(); });
    size_t const pes = find([](TsPacket const& p) { return p.GetPid() == 0x101 && p.GetPayloadUnitStartIndicator(); });
    size_t const pat = find([](TsPacket const& p) { return p.GetPid() == 0; });
    auto const shiftPts = [&](Bytes& bytes, int64_t ticks) { // of 90 kHz
        uint8_t* const t = &bytes[pes + 4 + 9];
        uint64_t const pts = uint64_t(t[0] >> 1 & 7) << 30 | uint64_t(t[1]) << 22 | uint64_t(t[2] >> 1) << 15 |
                             uint64_t(t[3]) << 7 | uint64_t(t[4] >> 1);
        uint64_t const shifted = uint64_t(int64_t(pts) + ticks) & ((uint64_t{1} << 33) - 1);
        t[0] = uint8_t((t[0] & 0xF1) | (shifted >> 29 & 0x0E));
        t[1] = uint8_t(shifted >> 22);
        t[2] = uint8_t(shifted >> 14 | 1);
        t[3] = uint8_t(shifted >> 7);
        t[4] = uint8_t(shifted << 1 | 1);
    };
    struct Case_t {
        std::string indicator;
        std::function<void(Bytes&)> damage;
    };
    std::vector<Case_t> const cases{
        {"1.2 Sync_byte_error", [&](Bytes& b) { b[pes] = 0x46; }},
        {"1.4 Continuity_count_error", [&](Bytes& b) { b[pes + 3] ^= 0x02; }},
        {"2.1 Transport_error", [&](Bytes& b) { b[pes + 1] |= 0x80; }},
        {"2.2 CRC_error", [&](Bytes& b) { b[pat + 10] ^= 0x01; }},
        {"1.3 PAT_error", [&](Bytes& b) { b[pat + 2] = 0x1E; }}, // to a PID of its own, so that a gap of 950 ms opens
        {"2.4 PCR_accuracy_error", [&](Bytes& b) { b[pcr + 11] ^= 0x10; }},
        {"2.3 PCR_discontinuity_indicator_error", [&](Bytes& b) { b[pcr + 6] ^= 0x01; }},
        {"T late", [&](Bytes& b) { shiftPts(b, -90'000); }}, // against a lead of 800 ms
        {"T early", [&](Bytes& b) { shiftPts(b, 90'000); }},
    };
    for (Case_t const& test : cases) {
        Bytes damaged = clean;
        test.damage(damaged);
        auto const faults = BroadcastWitness(BITRATE).Check(damaged);
        EXPECT_TRUE(faults.contains(test.indicator)) << test.indicator << ": " << BroadcastWitness::Describe(faults);
    }
}

TEST_F(Multiplexer, ANewClockForOneProgramCostsTheOthersNothingAndCutsNoUnit)
{
    constexpr size_t UNIT_PACKETS = 300;
    constexpr size_t UNIT_SIZE = UNIT_PACKETS * TsPacket::MAX_PAYLOAD_SIZE - 14; // behind a header with a PTS
    Announce(AudioPrograms(2));
    std::mutex mutex;
    Bytes output;
    std::atomic<bool> hasBegun = false, mayGoOn = false;
    generator.SubscribeTsPacket([&](TsPacket const& packet, uint64_t) {
        if (packet.GetPid() == 0x102 && packet.GetPayloadUnitStartIndicator() && !hasBegun.exchange(true))
            while (!mayGoOn) // until the generator is being stopped, with the unit of program 2 under way
                std::this_thread::yield();
        std::lock_guard const lock(mutex);
        Append(output, BytesOf(packet));
    });
    generator.Start();
    for (unsigned const pid : {0x101, 0x102})
        for (uint8_t n = 1; n <= 3; ++n)
            generator.PutAccessUnit(pid, {ByteSlice::Filled(UNIT_SIZE, n), Pcr(90'000 * n, 0), Pcr(90'000 * n, 0)});
    ASSERT_TRUE(WaitFor([&] { return hasBegun.load(); }));
    mayGoOn = true;
    generator.Stop();
    Clock_t other;
    generator.SetStc(2, &other);
    generator.Start();
    auto const sentUnits = [&](unsigned pid) {
        std::lock_guard const lock(mutex);
        return PesSizes(output, pid);
    };
    auto const hasEnded = [&](unsigned pid, size_t count) {
        auto const units = sentUnits(pid);
        return units.size() == count && units.back().first == units.back().second;
    };
    EXPECT_TRUE(WaitFor([&] {
        clock.Advance(10);
        return hasEnded(0x101, 3) && hasEnded(0x102, 1);
    }));
    generator.Stop();

    // The first unit of program 2 goes on to its end; its other two go with its old clock. Program 1 sees nothing.
    using Sizes = std::pair<size_t, size_t>;
    Sizes const whole(UNIT_PACKETS * TsPacket::MAX_PAYLOAD_SIZE, UNIT_PACKETS * TsPacket::MAX_PAYLOAD_SIZE);
    EXPECT_THAT(sentUnits(0x101), ElementsAre(whole, whole, whole));
    EXPECT_THAT(sentUnits(0x102), ElementsAre(whole));
    std::vector<size_t> pcrsOfOne; // which keep their interval of 30 ms, 199.4 packets at this rate
    for (size_t position = 0; TsPacket const& packet : SplitPackets(output)) {
        if (packet.GetPid() == 0x101 && ReadPcr(packet).IsValid())
            pcrsOfOne.push_back(position);
        ++position;
    }
    std::adjacent_difference(pcrsOfOne.begin(), pcrsOfOne.end(), pcrsOfOne.begin());
    EXPECT_THAT(std::vector(pcrsOfOne.begin() + 1, pcrsOfOne.end()),
                testing::Each(testing::AllOf(testing::Ge(199u), testing::Le(200u))));
}

TEST_F(Multiplexer, ALargeUnitUnderWayHoldsNoOtherBackBelowTheRate)
{
    // At 500 kbit/s a second is 332 packets: units of 300 and 3 x 100 packets, well within the 5 s that they take.
    generator.SetBitrate(500'000);
    Announce(AudioPrograms(2));
    int overflows = 0;
    generator.SubscribeOverflowStatus([&] { ++overflows; });
    auto const put = [&](unsigned pid, size_t packets, uint8_t n) {
        generator.PutAccessUnit(pid, {ByteSlice::Filled(packets * TsPacket::MAX_PAYLOAD_SIZE - 14, n),
                                      Pcr(90'000 * 10 * n, 0), Pcr(90'000 * 10 * n, 0)});
    };
    Bytes const output = Run(1600, [&](size_t n) {
        if (n == 0)
            put(0x102, 300, 1);
        if (n == 50) // when it has begun to leave
            for (uint8_t k = 2; k <= 4; ++k)
                put(0x101, 100, k);
    });

    using Sizes = std::pair<size_t, size_t>;
    auto const whole = [](size_t packets) { return Sizes(packets * 184, packets * 184); };
    EXPECT_THAT(PesSizes(output, 0x102), ElementsAre(whole(300)));
    EXPECT_THAT(PesSizes(output, 0x101), ElementsAre(whole(100), whole(100), whole(100)));
    EXPECT_EQ(overflows, 0);
}

TEST_F(Multiplexer, LibdvbpsiReadsItsPsipAndSeesItChange)
{
    generator.SetTsStandard(Generator::TS_STANDARD_ATSC);
    generator.SetPatInfo({0x1234, 5});
    ProgramMap programs = AudioPrograms(40);
    for (auto const& [name, version] : {std::pair{"KABCDEF", 0u}, {"KABCDEF", 0u}, {"WXYZ-TV", 1u}}) {
        programs[40].m_ServiceName = name;
        programs[40].m_Streams.resize(1 + version, {0x200, Type::Ac3Audio});
        Announce(programs);
        Bytes const output = Run(3000);

        Bytes psip;
        for (TsPacket const& packet : OnPid(output, 0x1FFB))
            Append(psip, BytesOf(packet));
        auto const fields = PsipWitness::Read(psip);
        ASSERT_EQ(fields.size(), 4 + 40 * 16u);
        EXPECT_THAT(std::vector(fields.begin(), fields.begin() + 4), ElementsAre(0, 0x1FFB, version, 2 * 16 + 40 * 32));
        EXPECT_THAT(std::vector(fields.end() - 16, fields.end()),
                    ElementsAre(name[0], name[6], 1, 1, 0, 0, 0x1234, 40, 0, 0, 0, 1, 1, 0, 2, 1));
        EXPECT_THAT(ToHex(psip), testing::HasSubstr(version ? "1234c3000100" : "1234c1000100")); // protocol_version 0

        auto const pmtVersion = [&](unsigned pid) { return OnPid(output, pid).at(0).GetPayload()[6] >> 1 & 31u; };
        EXPECT_EQ(pmtVersion(0x1000), 0u);
        EXPECT_EQ(pmtVersion(0x1000 + 20), version);
        EXPECT_THAT(OnPid(output, 0x11), testing::IsEmpty());
    }
}

TEST_F(Multiplexer, EveryStreamTypeComesBackFromTheContainer)
{
    Program program{.m_ProgramNumber = 1, .m_PmtPid = 0x20};
    for (auto type = uint32_t(Type::Mpeg1Audio); type <= uint32_t(Type::Teletext); ++type)
        if (Type(type) != Type::AacRawAudio && Type(type) != Type::DraAudio)
            program.m_Streams.push_back({0x100 + type, Type(type)});
    program.m_Streams.rbegin()[0].m_Descriptors = {Descriptor(DescriptorTag::TELETEXT, FromHex("656e67 1088"))};
    program.m_Streams.rbegin()[1].m_Descriptors = {Descriptor(DescriptorTag::SUBTITLING, FromHex("656e67 1000010001"))};

    for (auto const standard : {Generator::TS_STANDARD_DVB, Generator::TS_STANDARD_ATSC_NO_PSIP}) {
        generator.SetTsStandard(standard);
        Announce({{1, program}});
        EXPECT_EQ(GetProgramMapString(ProgramMapOf(Run(4000))), GetProgramString(program));
    }
}

TEST_F(Multiplexer, APmtTooLargeForASectionCostsOnlyItsOwnProgram)
{
    ProgramMap programs = AudioPrograms(2);
    programs[1].m_ProgramDescriptors.assign(20, Descriptor(0x80, Bytes(255)));
    programs[2].m_ServiceName.assign(300, 'x');
    Announce(programs);
    EXPECT_EQ(log.Count("too large to send"), 1u);

    Bytes const output = Run(4000);
    ExpectSoundStream(output);
    EXPECT_THAT(OnPid(output, programs[1].m_PmtPid), testing::IsEmpty());
    EXPECT_EQ(OnPid(output, programs[2].m_PmtPid).size(), 1u);
}

TEST_F(Multiplexer, PassesCopiesWithoutTheirPcrEvenBetweenTheShortestIntervals)
{
    generator.SetCustomTimingIntervals({0, 0, 0});
    generator.SetTimingIntervalMethod(Generator::TIMING_CUSTOM);
    generator.SetBitrate(ROUND_BITRATE);
    ProgramMap programs = AudioPrograms(3);
    programs[1].m_CaDescriptors = {Descriptor(DescriptorTag::CA, FromHex("2600 e300"))};
    Announce(programs);

    // A PCR, then splice_countdown; the continuity counter of a CA PID is not ours to write.
    char const* const sent = "47 03 00 39  08 54 010203047e06 05  aabb";
    Bytes const output = Run(1000, [&](size_t n) {
        clock.AdvanceMicroseconds(1);
        if (n != 0)
            return;
        TsPacket packet = PacketFromHex(sent);
        generator.PassTsPacket(packet);
        EXPECT_EQ(packet.GetData(), PacketFromHex(sent).GetData());
        packet.SetPid(0x301);
        generator.PassTsPacket(packet);
    });
    ASSERT_EQ(OnPid(output, 0x300).size(), 1u);
    EXPECT_EQ(OnPid(output, 0x300)[0].GetData(), PacketFromHex("47 03 00 39  08 44 05 ffffffffffff  aabb").GetData());
    EXPECT_THAT(OnPid(output, 0x301), testing::IsEmpty());
}

/// What tells a copy of a passed packet from the next one is the counter, where it runs on: a packet sent twice may
/// carry a PCR of its own moment in the second (ISO/IEC 13818-1, 2.4.3.3), and one without payload keeps its counter,
/// so that its like may follow.
TEST_F(Multiplexer, PassedPacketsLeaveOnceUnlessTheirCounterCannotTellThem)
{
    constexpr unsigned DATA_PID = 0x150;
    ProgramMap programs = AudioPrograms(1);
    programs[1].m_Streams.push_back({DATA_PID, Type::Scte35});
    struct Case_t {
        char const* what;
        std::vector<char const*> passed;
        size_t left;
    };
    for (auto const& [what, passed, left] : std::vector<Case_t>{
             {"sent twice, its PCR of its own moment",
              {"47 01 50 35  07 10 010203047e06  aabb", "47 01 50 35  07 10 010203057e06  aabb"},
              1},
             {"sent twice at once", {"47 01 50 15  00  aabb", "47 01 50 15  00  aabb"}, 1},
             {"without payload, private data again",
              {"47 01 50 25  b7 02 02 6162", "47 01 50 25  b7 02 02 6162", "47 01 50 25  b7 02 02 6162"},
              3},
             {"without payload, between packets of data",
              {"47 01 50 26  b7 00", "47 01 50 16  00  aa", "47 01 50 26  b7 00", "47 01 50 17  00  bb"},
              4},
         }) {
        Announce(programs);
        Bytes const output = Run(500, [&](size_t n) {
            clock.AdvanceMicroseconds(1);
            if (n == 0)
                for (char const* const hex : passed)
                    generator.PassTsPacket(PacketFromHex(hex));
        });
        EXPECT_EQ(OnPid(output, DATA_PID).size(), left) << what;
    }
}

/// Packets carried through on a PID whose counters the sender writes, and on a CA PID that keeps its own. Sent twice,
/// at once or up to 14 packets later, a packet leaves once; one of another PID, or without the sync byte, costs only
/// itself, and so does one cut short; a corrupt counter or payload is the packet's own; an output stall delays and
/// loses nothing.
TEST_F(Multiplexer, PassedPacketsThatComeDamagedCostOnlyThemselves)
{
    constexpr uint32_t SEEDS = 30; // searched by hand with 300
    constexpr unsigned DATA_PID = 0x150, CA_PID = 0x300;
    ProgramMap programs = AudioPrograms(2);
    programs[1].m_Streams.push_back({DATA_PID, Type::Scte35});
    programs[2].m_CaDescriptors = {Descriptor(DescriptorTag::CA, FromHex("2600 e300"))};
    generator.SetBitrate(ROUND_BITRATE);
    TempDir directory;
    for (uint32_t seed = 1; seed <= SEEDS; ++seed) {
        std::mt19937 random(seed);
        auto const chance = [&](unsigned percent) { return random() % 100 < percent; };
        Announce(programs);
        std::map<unsigned, std::vector<Bytes>> expected; // the payloads that must come out, by PID
        uint64_t const stallAt = 200 + random() % 2'000, stallMs = 50 + random() % 2'000;
        unsigned sent = 0;
        uint64_t startUs = 0;
        std::deque<TsPacket> recent;
        auto const passDue = [&] { // one packet every 10 ms, whether the output stalls or not
            for (; sent < 200 && sent * 10'000 <= Qen::Time::GetTicks1M() - startUs; ++sent) {
                unsigned const pid = sent % 2 ? CA_PID : DATA_PID;
                TsPacket packet;
                packet.InitHeader(pid, false, uint8_t(sent / 2));
                std::fill_n(packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE, TsPacket::MAX_PAYLOAD_SIZE,
                            uint8_t(sent));
                if (chance(5) && pid == DATA_PID) // a bit error in a counter that the sender writes anew
                    packet.GetTsPacketPointer()[3] ^= uint8_t(1 << random() % 4);
                if (chance(5)) // or in the payload: the packet's own
                    packet.GetTsPacketPointer()[TsPacket::HEADER_SIZE + random() % 184] ^= uint8_t(1 << random() % 8);
                if (chance(5)) { // a bit error in the sync byte, or the PID: none of the stream's
                    TsPacket stray;
                    stray.CopyFrom(packet);
                    stray.GetTsPacketPointer()[chance(50) ? 0 : 2] ^= uint8_t(1 << (4 + random() % 4));
                    generator.PassTsPacket(stray);
                }
                if (chance(5)) { // cut short: none either
                    Bytes cut(packet.GetTsPacketPointer(), packet.GetTsPacketPointer() + random() % TsPacket::SIZE);
                    generator.PassTsPacket(TsPacket(ToSlice(cut)));
                }
                expected[pid].emplace_back(packet.GetPayload().begin(), packet.GetPayload().end());
                generator.PassTsPacket(packet);
                if (chance(10))
                    generator.PassTsPacket(packet);
                if (recent.size() == 14)
                    recent.pop_front();
                recent.push_back(packet);
                if (chance(10)) // a copy of one of the last 14, of either PID
                    generator.PassTsPacket(recent[random() % recent.size()]);
            }
        };
        Bytes const output = Run(30'000, [&](size_t n) {
            if (n == 0)
                startUs = Qen::Time::GetTicks1M();
            if (n == stallAt) // a subscriber that blocks
                for (uint64_t ms = 0; ms < stallMs; ++ms) {
                    clock.Advance(1);
                    passDue();
                }
            clock.AdvanceMicroseconds(200);
            passDue();
        });
        std::string const context = "seed " + std::to_string(seed) + ", stall of " + std::to_string(stallMs) + " ms";
        BroadcastWitness witness(ROUND_BITRATE);
        auto const faults = witness.Check(output);
        EXPECT_TRUE(faults.empty()) << context << ": " << BroadcastWitness::Describe(faults);
        std::string const path = directory.Write("out.ts", output);
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_packets " + Quote(path) + " 2>&1 >/dev/null"), "") << context;
        for (unsigned const pid : {DATA_PID, CA_PID}) {
            std::vector<Bytes> payloads;
            for (TsPacket const& packet : OnPid(output, pid))
                payloads.emplace_back(packet.GetPayload().begin(), packet.GetPayload().end());
            auto const [sent, left] = std::ranges::mismatch(expected[pid], payloads);
            EXPECT_TRUE(sent == expected[pid].end() && left == payloads.end())
                << context << ", PID " << pid << ": " << payloads.size() << " of " << expected[pid].size()
                << " left, the first amiss at " << (sent - expected[pid].begin());
        }
    }
}

TEST(RunningMultiplexer, VideoGoingBackwardsLosesNothing)
{
    FakeClock clock;
    LogCapture log;
    std::atomic<size_t> sent = 0;
    std::atomic<size_t> video = 0;
    Generator generator;
    generator.SubscribeTsPacket([&](TsPacket const& packet, uint64_t) {
        video += packet.GetPid() == 0x100;
        ++sent;
    });
    generator.Start();
    generator.PutProgramMap({{1, {.m_ProgramNumber = 1, .m_PmtPid = 0x20, .m_Streams = {{0x100, Type::AvcVideo}}}}});
    for (Pcr const& dts : {Pcr(900'000, 0), Pcr(), Pcr(903'600, 0), Pcr(450'000, 0)})
        generator.PutAccessUnit(0x100, {ByteSlice::Filled(400, 0), dts, dts});
    EXPECT_EQ(log.Count("Going backwards is not supported"), 1u);

    ASSERT_TRUE(WaitFor([&] {
        clock.Advance(10);
        return video >= 3;
    }));
    ASSERT_TRUE(WaitFor([&, before = sent.load()] {
        clock.Advance(10);
        return sent > before + 20;
    }));
    EXPECT_EQ(video, 12u);
}

TEST_F(Multiplexer, TellsOfEachPacketThatFindsTheSecondOfMediaQueueFull)
{
    int overflows = 0;
    generator.SubscribeOverflowStatus([&] { ++overflows; });
    TsPacket const packet = NumberedPacket(0);
    for (auto const& [bitrate, capacity] : {std::pair{Generator::DEFAULT_BITRATE, 6648u},
                                            {1'000'000, 664u},
                                            {100'000'000, 66'489u},
                                            {400'000'000, 66'489u}}) {
        generator.SetBitrate(bitrate);
        Announce(AudioPrograms(1)); // which empties the queue
        for (size_t i = 0; i < capacity + 2; ++i)
            generator.PutTsPacket(packet);
        EXPECT_EQ(std::exchange(overflows, 0), 2) << bitrate;
        EXPECT_EQ(log.Count("Failed to queue TS packet."), 2u) << bitrate;
        log.Clear();
    }
}

TEST_F(Multiplexer, TellsOfAUnitThatItsOwnStreamHasNoRoomFor)
{
    int overflows = 0;
    generator.SubscribeOverflowStatus([&] { ++overflows; });
    Announce(AudioPrograms(1));
    generator.Start();
    size_t const tooLarge = TsGeneratorQueue::CAPACITY * TsPacket::MAX_PAYLOAD_SIZE;
    generator.PutAccessUnit(0x101, {ByteSlice::Filled(tooLarge, 1), Pcr(90'000, 0), Pcr(90'000, 0)});
    generator.Stop();
    EXPECT_EQ(overflows, 1);
    EXPECT_EQ(log.Count("Failed to queue TS packet."), 1u);
}

} // namespace
} // namespace Vyr::Test
