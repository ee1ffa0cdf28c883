/*
 * Checks the tools that inspect, join, restamp, pad, generate and hand over transport stream
 * packets. Each test subscribes a callback to a tool, pushes packets in and compares what comes
 * out. Analyze and Seam wrap that pattern for the analyzer and the seamer, and the analyzer in
 * turn judges the seamer's output. Most expected clock values follow from 2700 ticks of 27 MHz for
 * one packet at ROUND_BITRATE. The generator and the proxy deliver from a thread of their own, so
 * their tests wait on semaphores and counts before they read results.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/TsPlayback.h"
#include "tsproc/PacketFixtures.h"
#include "tsproc/StreamWitness.h"

#include <qen/Semaphore.h>
#include <vyr/ts/packet/PesPacket.h>
#include <vyr/tsproc/tools/NullPacketGenerator.h>
#include <vyr/tsproc/tools/NullPacketStuffer.h>
#include <vyr/tsproc/tools/TsAnalyzer.h>
#include <vyr/tsproc/tools/TsProxy.h>
#include <vyr/tsproc/tools/TsSeamerChain.h>
#include <vyr/tsproc/tools/TsTimestampAdjuster.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using Packets = std::vector<TsPacket>;
using Events = std::vector<TsAnalyzer::EventType_e>;
using enum TsAnalyzer::EventType_e;

// A fresh analyzer serves each call, so no counter or clock carries over from one list of packets
// to the next. The events come back in the order in which they were reported.
Events Analyze(Packets const& packets)
{
    Events events;
    TsAnalyzer analyzer;
    analyzer.Subscribe([&](TsAnalyzer::AnalyzerEvent_t const& event) { events.push_back(event.m_Type); });
    for (TsPacket const& packet : packets)
        analyzer.PutTsPacket(packet);
    return events;
}

// StartSeam follows each source, the last one included. Packets that a seam still holds back when
// its source ends are therefore missing from the output, which the test of giving up relies on.
Bytes Seam(std::vector<Packets> const& sources)
{
    Bytes output;
    TsSeamerChain chain;
    chain.Subscribe([&](TsPacket const& packet) { Append(output, BytesOf(packet)); });
    for (Packets const& source : sources) {
        for (TsPacket const& packet : source)
            chain.PutTsPacket(packet);
        chain.StartSeam();
    }
    return output;
}

TsPacket PesStart(uint8_t counter, uint64_t pts, uint64_t dts)
{
    TsPacket packet = PacketFromHex("47 41 01 10  00 00 01 e0 00 00 80 c0 0a");
    packet.SetContinuityCounter(counter);
    // The header is a view of the packet's own payload, so the stamps set through it land in the
    // packet that is returned.
    PesPacket header(packet.GetPayload());
    header.SetPts(pts);
    header.SetDts(dts);
    return packet;
}

/// The packet ends in the middle of the DTS.
TsPacket CutPesStart(uint8_t counter)
{
    TsPacket packet = PesStart(counter, 7'000'000, 0);
    // Sixteen bytes are the nine fixed ones of the PES header, the five of the PTS and two of the
    // five of the DTS.
    packet.BuildAdaptationFieldAndPayload(packet.GetPayload().Sub(0, 16));
    return packet;
}

TEST(Analyzer, ReportsEachFaultOnce)
{
    auto const n = [](uint32_t counter) { return NumberedPacket(counter); };
    TsPacket const null = NumberedPacket(0, TsPacket::NULL_PID);
    uint64_t const top = Pcr::MAX_BASE;
    // Clock cases: three packets after a PCR the next is due 8100 ticks on, and 14 ticks off
    // passes while 15 is reported. Equal PCRs give no rate to judge by and raise nothing. Stamp
    // cases: a wrap past the top is no fault, and the cut start must be left out, since its PTS of
    // 7,000,000 would be a jump. A PTS step of 89 and a DTS step of 90,001 are both reported.
    std::vector<std::pair<Packets, Events>> const cases{
        {{n(3), n(4), n(6), n(7)}, {ContinuityError}},
        {{n(15), n(0), n(0)}, {ContinuityError}},
        {{n(0), PcrPacket(0), n(1), PcrPacket(0)}, {ContinuityError}},
        {{PcrPacket(Pcr::VALUE_RANGE - 2700), PcrPacket(0), null, null, PcrPacket(8100 + 14)}, {}},
        {{PcrPacket(0), PcrPacket(2700), null, null, PcrPacket(10'800 - 15)}, {PcrError}},
        {{PcrPacket(9), PcrPacket(9), PcrPacket(9)}, {}},
        {{PesStart(0, top, top - 90), PesStart(1, 3600, 0), CutPesStart(2), PesStart(3, 0, 90'000)}, {}},
        {{PesStart(0, 1000, 1000), PesStart(1, 1089, 91'001)}, {PtsError, DtsError}},
        {{PesStart(0, 1000, 0), PesStart(1, 4600, 0), PesStart(2, 8200, 500'000)}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Analyze(cases[i].first), cases[i].second) << i;
}

TEST(Seamer, JoinsTwoEncodesIntoAStreamThatTsharkFindsWhole)
{
    auto const encode = [](std::string const& offset) {
        return SplitPackets(ReadFile(Ffmpeg("-f lavfi -i testsrc2=s=160x120:d=1 -c:v mpeg2video -bf 1 -muxrate 1504000 "
                                            "-output_ts_offset " +
                                                offset,
                                            "ts")));
    };
    // A 33-bit stamp of 90 kHz wraps after about 95,443.7 seconds, so three seconds of video that
    // start at 95,441 run across the wrap. The later offsets lie far back and have to be shifted
    // onto the first.
    Bytes const output = Seam({encode("95441"), encode("500"), encode("20")});
    ExpectSoundStream(output);
    EXPECT_LE(WorstPcrError(output, 1'504'000), 1u);
    // Continuity and PCR faults are ruled out. Stamps may still jump where two encodes meet, and
    // an empty list of events passes too.
    EXPECT_THAT(Analyze(SplitPackets(output)), testing::Each(testing::AnyOf(PtsError, DtsError)));

    TempDir directory;
    auto const dts = FfprobeNumbers(directory.Write("seamed.ts", output), "packet=dts");
    // Three encodes of one second at 25 frames a second. Frames lie 3600 ticks apart, and at each
    // 25th, the first of a new encode, the step may differ by up to 100 ms.
    ASSERT_EQ(dts.size(), 75u);
    for (size_t i = 1; i < dts.size(); ++i)
        EXPECT_NEAR(double(dts[i] - dts[i - 1]), 3600, i % 25 == 0 ? 9000 : 0) << i;
}

TEST(Seamer, ShiftsOnlyWholeTimeStamps)
{
    // The first source sets 2700 ticks a packet. The last packet comes three packets after the PCR
    // of 3000, so its PCR of 0 becomes 3000 + 3 * 2700 = 11,100. That shift is 37 ticks of 90 kHz:
    // the DTS goes from 5 to 42, and the PTS wraps from the top to 36. The cut start keeps its
    // bytes, although its PTS is whole.
    Packets const output = SplitPackets(
        Seam({{PcrPacket(300), PcrPacket(3000)}, {CutPesStart(0), PesStart(1, Pcr::MAX_BASE, 5), PcrPacket(0)}}));
    ASSERT_EQ(output.size(), 5u);
    EXPECT_EQ(output[2].GetData(), CutPesStart(0).GetData());
    EXPECT_EQ(output[3].GetData(), PesStart(1, 36, 42).GetData());
    EXPECT_EQ(ReadPcr(output[4]), Pcr(11'100));
}

TEST(Seamer, GivesUpAfterAQuarterOfASecondButStillRenumbers)
{
    Packets const old{PcrPacket(0), PcrPacket(ROUND_PACKET_TICKS), NumberedPacket(9)};
    Packets fresh;
    for (uint32_t i = 0; i < 2499; ++i)
        fresh.push_back(NumberedPacket(2 + i));
    // With this one, 2500 packets or 250 ms are held back. A PCR on another PID does not end the
    // wait, so nothing of the new source has come out yet.
    fresh.push_back(PcrPacket(777, 0x200));
    EXPECT_EQ(Seam({old, fresh}).size(), old.size() * TsPacket::SIZE);

    // One packet more ends the wait and releases them all. The counter goes on from 9 to 10,
    // though the new source began at 2, while the PCR of 777 passes unshifted.
    fresh.push_back(NumberedPacket(2501));
    Packets const output = SplitPackets(Seam({old, fresh}));
    ASSERT_EQ(output.size(), old.size() + fresh.size());
    EXPECT_EQ(output[3].GetContinuityCounter(), 10);
    EXPECT_EQ(ReadPcr(output[output.size() - 2]), Pcr(777));
}

TEST(Seamer, AndAnalyzerSurviveDamagedCaptures)
{
    for (char const* name : {"damaged-sd.ts", "damaged-packets.ts"}) {
        VYR_REQUIRE_CAPTURE(name);
        Packets const packets = SplitPackets(ReadFile(CapturePath(name)));
        EXPECT_EQ(Seam({packets}).size(), packets.size() * TsPacket::SIZE);
        // The events are not compared, because a damaged stream may raise various ones. The calls
        // only have to come back.
        Analyze(SplitPackets(Seam({packets, packets})));
    }
}

TEST(TimestampAdjuster, RestampsCopiesUntilThePidFallsSilent)
{
    LogCapture log;
    TsTimestampAdjuster adjuster(ROUND_BITRATE);
    Packets kept;
    adjuster.Subscribe([&](TsPacket const& packet, uint64_t time) {
        EXPECT_EQ(time, 42u);
        if (packet.GetPcrFlag())
            kept.push_back(packet);
    });
    TsPacket input(ByteSlice::Filled(192, 0)); // a timestamped record
    input.CopyFrom(PcrPacket(1000));
    auto const putAfter = [&](int others) {
        for (int i = 0; i < others; ++i)
            adjuster.PutTsPacket(NumberedPacket(0), 42);
        // The same input goes in each time and still carries its 1000 at the end, which shows that
        // the new PCR is written to a copy.
        adjuster.PutTsPacket(input, 42);
    };
    // Nine others and the packet itself make ten steps: 1000 + 10 * 2700 = 28,000. A silence of
    // 2500 packets is still bridged, but 2501 expire the PID, and its line restarts at the input's
    // own 1000.
    for (int const others : {0, 9, 2500, 2501})
        putAfter(others);
    // At a bitrate of 0 there is no line to follow, and the PCR passes as it came.
    adjuster.SetBitrate(0);
    putAfter(0);

    std::vector<uint64_t> pcrs;
    for (TsPacket const& packet : kept)
        pcrs.push_back(ReadPcr(packet).GetValue());
    EXPECT_THAT(pcrs, testing::ElementsAre(1000, 28'000, 28'000 + 2501 * ROUND_PACKET_TICKS, 1000, 1000));
    EXPECT_THAT(log.Lines(), testing::ElementsAre("PID 256 expired. Removing from map"));
}

TEST(TimestampAdjuster, HoldsTheStatedRateForTenMinutesAndKeepsEachFlaggedDiscontinuity)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    Packets const capture = SplitPackets(ReadFile(CapturePath("dvb-hd.ts")));
    // A packet takes about 9674.83 ticks. Dropping the fraction each time would add up to some 50
    // ms over the 1.67 million packets of ten minutes.
    constexpr uint64_t BITRATE = 4'197'282; // not a round one, so each step leaves a fraction of a tick
    size_t const loops = size_t(600 * BITRATE / 1504 / capture.size());

    // Looped, the capture's clock steps back at each seam. Marked there, each loop is a time base of its own;
    // unmarked, the whole is one line.
    for (bool const isMarked : {true, false}) {
        LogCapture const log;
        TsTimestampAdjuster adjuster(BITRATE);
        uint64_t position = 0;
        std::optional<std::pair<uint64_t, Pcr>> lineStart;
        size_t discontinuities = 0;
        uint64_t worst = 0;
        adjuster.Subscribe([&](TsPacket const& packet, uint64_t) {
            Pcr const pcr = ReadPcr(packet);
            // A line starts at the first PCR and again at each flagged one. There the PCR has to
            // leave as it was in the capture, and the later ones are measured from it.
            if (pcr.IsValid() && (!lineStart || packet.GetDiscontinuityIndicator())) {
                discontinuities += packet.GetDiscontinuityIndicator();
                EXPECT_EQ(pcr, ReadPcr(capture[position % capture.size()])) << position;
                lineStart = {position, pcr};
            } else if (pcr.IsValid()) {
                // Computed from the line's start instead of step by step, so the expected value
                // gathers no rounding error of its own.
                double const ticks = double(position - lineStart->first) * 1504 * 27e6 / double(BITRATE);
                worst = std::max(worst, Pcr::AbsDiff(lineStart->second + Pcr(uint64_t(ticks)), pcr).GetValue());
            }
            // Counts packets without a PCR as well, since they take their share of the bitrate
            // too.
            ++position;
        });
        for (size_t loop = 0; loop < loops; ++loop) {
            bool isFirstPcr = loop > 0 && isMarked;
            for (TsPacket const& packet : capture) {
                TsPacket input = packet;
                if (isFirstPcr && ReadPcr(packet).IsValid()) {
                    // The flag is set on a fresh packet with copied bytes, so the capture stays as
                    // it was read for the loops that follow.
                    input = TsPacket();
                    input.CopyFrom(packet);
                    input.SetDiscontinuityIndicator(true);
                    isFirstPcr = false;
                }
                adjuster.PutTsPacket(input, 0);
            }
        }
        // The first loop has no seam before it, hence one flag fewer than loops.
        EXPECT_EQ(discontinuities, isMarked ? loops - 1 : 0) << isMarked;
        EXPECT_LE(worst, 27u) << isMarked; // 1 us
    }
}

TEST(Stuffer, SpreadsTheDifferenceAndFillsShortWindows)
{
    NullPacketStuffer stuffer;
    std::string sent;
    uint64_t nullTime = 0;
    stuffer.Subscribe([&](TsPacket const& packet, uint64_t time) {
        bool const isNull = packet.GetData() == PacketFromHex("47 1f ff 10").GetData();
        sent += isNull ? '.' : 'P';
        nullTime = isNull ? time : nullTime;
    });
    auto const run = [&](uint64_t input, uint64_t output, std::vector<uint64_t> const& times) {
        // 15,040 bits a second are ten packets a second, or one in a window of 100 ms. The times
        // of each run begin again at 1, so Configure also has to start a new window.
        stuffer.Configure({input * 15'040, output * 15'040}); // in packets per window
        for (uint64_t const time : times)
            stuffer.PutTsPacket(NumberedPacket(0), time);
        return std::exchange(sent, {});
    };
    // Three packets arrive in a window that owes five, so two null packets fill it and carry the
    // time 100,001.
    EXPECT_EQ(run(5, 5, {1, 2, 100'001, 100'002}), "PPP..P");
    EXPECT_EQ(nullTime, 100'001u);
    EXPECT_EQ(stuffer.GetNullPacketCount(), 2u);
    // Five null packets are spread between five others to make ten. Below, a gap of 2.2 seconds is
    // not filled, and an output rate under the input rate drops nothing.
    EXPECT_EQ(run(5, 10, {1, 2, 3, 4, 5, 100'002}), "PP.P.P.P..P");
    EXPECT_EQ(run(5, 5, {1, 2'200'000}), "PP");
    EXPECT_EQ(run(9, 3, {1, 2, 3, 4, 100'002}), "PPPPP");
    EXPECT_EQ(run(0, 0, {1, 2, 100'002}), "PPP");
}

TEST(NullGenerator, SendsOnlyBetweenStartAndStop)
{
    size_t count = 0; // not atomic: Stop must order the thread's writes before our reads
    Qen::CSemaphore sent;
    NullPacketGenerator generator;
    generator.Subscribe([&](TsPacket const& packet) {
        EXPECT_EQ(packet.GetPid(), TsPacket::NULL_PID);
        if (++count == 100)
            sent.Signal();
    });
    // Stop has to be harmless before the first Start too.
    generator.Stop();
    // The count is reset after Stop, when the generator's thread no longer touches it.
    for (int round = 0; round < 2; ++round, count = 0) {
        generator.Start();
        ASSERT_TRUE(sent.Wait(30'000));
        generator.Stop();
        EXPECT_GE(count, 100u);
    }
}

TEST(Proxy, DropsInsteadOfWaitingForABlockedSubscriber)
{
    LogCapture log;
    Collector<std::pair<uint32_t, uint64_t>> delivered;
    Qen::CSemaphore proceed;
    TsProxy proxy(4);
    proxy.Subscribe([&](TsPacket const& packet, uint64_t time) {
        delivered.Put({NumberOf(packet), time});
        proceed.Wait();
    });

    proxy.PutTsPacket(NumberedPacket(0), UINT64_MAX);
    // Packet 0 must have left the queue before more are put. Then 1 to 4 fill the four places, and
    // 5, 6 and 7 are dropped with a log line each.
    ASSERT_TRUE(delivered.WaitForCount(1));
    for (uint32_t i = 1; i <= 7; ++i)
        proxy.PutTsPacket(NumberedPacket(i), UINT64_MAX - i);
    EXPECT_EQ(log.Count("TsProxy Overflow"), 3u);

    // Each signal lets the subscriber finish one packet and take the next. The survivors are the
    // oldest, in order, with their 64-bit times intact.
    for (uint32_t i = 0; i <= 4; ++i, proceed.Signal()) {
        ASSERT_TRUE(delivered.WaitForCount(i + 1));
        EXPECT_EQ(delivered[i], std::pair(i, UINT64_MAX - i));
    }
    proxy.PutTsPacket(NumberedPacket(8), 0);
    proxy.PutTsPacket(NumberedPacket(9), 0); // still queued at destruction
    ASSERT_TRUE(delivered.WaitForCount(6));
    EXPECT_EQ(delivered[5].first, 8u);
}

} // namespace
} // namespace Vyr::Test
