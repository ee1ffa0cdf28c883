#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/PsipWitness.h"
#include "support/TsPlayback.h"
#include "tsproc/PacketFixtures.h"
#include "tsproc/StreamWitness.h"

#include <vyr/tsproc/mux/TsGeneratorQueue.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include <functional>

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
    struct Clock_t : Stc {
        Pcr GetCurrentTime() const override { return Pcr(Qen::Time::GetTicks27M()) + offset; }
        void SetDelay(Pcr const&) override {}

        Pcr offset{Pcr(0) - Pcr(Qen::Time::GetTicks27M())};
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

TEST(RunningMultiplexer, VideoGoingBackwardsDropsWhatIsQueued)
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
    EXPECT_EQ(video, 3u);
}

TEST_F(Multiplexer, TellsOfEachPacketThatFindsTheMediaQueueFull)
{
    int overflows = 0;
    generator.SubscribeOverflowStatus([&] { ++overflows; });
    TsPacket const packet = NumberedPacket(0);
    for (size_t i = 0; i < Generator::MAX_MEDIA_QUEUE_SIZE + 2; ++i)
        generator.PutTsPacket(packet);
    EXPECT_EQ(overflows, 2);
    EXPECT_EQ(log.Count("Failed to queue TS packet."), 2u);
}

} // namespace
} // namespace Vyr::Test
