/*
 * Drives a CcProcessor with cc_data packets written in hex and reads back the caption distribution
 * packets (CDPs) it emits. Put sends one packet in; the output gathers in `containers`, from which
 * TakeCdps and TakeTags draw and empty it. The processor sorts by PTS, so the latest packets stay
 * inside until more arrive or Flush makes the PTS jump, and the expected counts allow for that.
 */
#include "support/AncWords.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/Slices.h"

#include <qen/Str.h>
#include <vyr/anc/captions/CcProcessor.h>

#include <gmock/gmock.h>

#include <future>
#include <numeric>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// One frame at 30000/1001 in 90 kHz ticks: 90000 * 1001 / 30000 = 3003.
constexpr int64_t FRAME = 3003;
constexpr int64_t NO_PTS = -1;

class Captions : public testing::Test {
protected:
    Captions()
    {
        processor.Subscribe(containers);
        SetRate(30000, 1001);
    }

    void SetRate(uint64_t numerator, uint64_t denominator)
    {
        VideoCodecInfo_t info;
        info.picture.frameRateNumerator = numerator;
        info.picture.frameRateDenominator = denominator;
        processor.SetVideoCodecInfo(info);
    }

    /// The constructs are padded to `count`.
    void Put(int64_t pts, std::string constructs, unsigned count = 20)
    {
        while (FromHex(constructs).size() < 3 * count)
            constructs += "fa0000";
        // The count fills the low five bits of the header byte, so it may not pass 31; 20 gives
        // 0xD4.
        auto const data = HexSlice(Qen::Str::Format("%02xff", 0xC0 | count) + constructs);
        processor.GetSubscriber()({pts == NO_PTS ? Pcr() : Pcr(pts, 0), data});
        // Packets are released later than they arrive, so wiping the input shows whether the
        // processor still reads the caller's bytes.
        std::ranges::fill(data, 0);
    }

    /// A packet that is known by its first CEA-608 byte.
    void PutTagged(int64_t pts, int tag) { Put(pts, Qen::Str::Format("fc%02x00", tag)); }
    /// A jump of the PTS releases what is held.
    void Flush() { Put(900'000'000, ""); }

    std::vector<Bytes> TakeCdps()
    {
        std::vector<Bytes> cdps;
        for (auto const& container : containers.Take())
            cdps.push_back(AncPayload(container.GetAncPackets().at(0)));
        return cdps;
    }

    Bytes TakeTags()
    {
        // Nine bytes stand before the first construct, whose own first byte is its type, so the
        // tag is at offset 10.
        Bytes tags;
        for (auto const& cdp : TakeCdps())
            tags.push_back(cdp.at(10));
        return tags;
    }

    // The collectors are declared before the processor, so they outlive it.
    Collector<AdpContainer> containers;
    Collector<SubtitlePesData_t> subtitles;
    CcProcessor processor;
};

TEST_F(Captions, GStreamerReadsTheCaptionsBackFromTheCdps)
{
    std::string expected;
    for (int frame = 0; frame < 30; ++frame) {
        auto const constructs = Qen::Str::Format("fc%02x41fd42%02xff0222fe%02x03", frame + 1, frame + 1, 'A' + frame);
        Put(frame * FRAME, constructs);
        expected += constructs;
    }
    Flush();
    EXPECT_EQ(containers[7].GetPts(), Pcr(7 * FRAME, 0));
    auto const cdps = TakeCdps();
    ASSERT_EQ(cdps.size(), 30u);
    for (auto const& cdp : cdps)
        EXPECT_EQ(std::accumulate(cdp.begin(), cdp.end(), 0) % 256, 0);
    // Length 0x49 is 73: nine leading bytes, 20 constructs of three bytes and four closing bytes.
    // The 0002 shows that the sequence starts at zero.
    EXPECT_THAT(ToHex(cdps[2]), testing::MatchesRegex("9669494f43000272f4.{120}740002.."));

    TempDir const dir;
    CommandOutput("gst-launch-1.0 -q filesrc blocksize=73 location=" + dir.Write("cdp", Join(cdps)) +
                  " ! closedcaption/x-cea-708,format=cdp,framerate=30000/1001 ! ccconverter"
                  " ! closedcaption/x-cea-708,format=cc_data,framerate=30000/1001 ! filesink location=" +
                  dir.Path("cc"));
    auto const output = ToHex(ReadFile(dir.Path("cc")));
    std::string valid;
    // Six hex digits are one construct; padding has its valid bit clear (fa) and sorts below fc.
    for (size_t i = 0; i < output.size(); i += 6)
        valid += output.substr(i, 2) >= "fc" ? output.substr(i, 6) : "";
    EXPECT_EQ(valid, expected);
}

TEST_F(Captions, SharesTheSlotsOutByFrameRate)
{
    struct Case {
        uint64_t numerator, denominator;
        unsigned inputCount, rateByte, ccCount;
        std::string cea608;
    };
    // The rate code is the upper half of rateByte. Half the usual input count is kept at 25 and 30
    // frames, where 12 stays 12, but raised to the full count at 50 and 60, where 6 becomes 12.
    Case const cases[] = {
        {24000, 1001, 25, 0x1F, 25, "fc8080fd8080fc8080"},
        {25, 1, 24, 0x3F, 24, ""},
        {25, 1, 12, 0x3F, 12, ""},
        {30, 1, 20, 0x5F, 20, "fc8080fd8080"},
        {30, 1, 10, 0x5F, 10, "fc8080"},
        {50, 1, 6, 0x6F, 12, ""},
        {60000, 1001, 5, 0x7F, 10, "fc8080"},
    };
    for (auto const& c : cases) {
        SetRate(c.numerator, c.denominator);
        processor.ReceiveCcPacket({}); // has no cc_count to go by
        // Four packets stay held, so the fifth pushes one out; back() picks the newest should the
        // case before have left some.
        for (int i = 0; i < 5; ++i)
            Put(0, "", c.inputCount);
        auto const cdp = TakeCdps().back();
        EXPECT_EQ(cdp.size(), 13 + 3 * c.ccCount);
        EXPECT_EQ(cdp[3], c.rateByte);
        EXPECT_THAT(ToHex(cdp).substr(18), testing::StartsWith(c.cea608 + "fa0000"));
    }
}

TEST_F(Captions, CarriesSurplusPairsOverAndFollowsTheFieldOrder)
{
    Put(0, "f81111 fd8080 fc0101 fc0202 fc8080 fc0303");
    Put(FRAME, "fe0909 fd0404");
    // The header announces 20 constructs, but the data ends inside the second, and the partial
    // fd06 is dropped. Pairs 0202 and 0303 found no slot in the first CDP and go out one each in
    // the next two.
    processor.ReceiveCcPacket({Pcr(2 * FRAME, 0), HexSlice("d4ff fd0505 fd06")});
    Flush();
    std::vector<std::string> slots;
    for (auto const& cdp : TakeCdps())
        slots.push_back(ToHex(cdp).substr(18, 18));
    EXPECT_THAT(slots, ElementsAre("fd8080fc0101fa0000", "fc0202fd0404fe0909", "fd0505fc0303fa0000"));
}

TEST_F(Captions, SortsByPtsAndKeepsTheOrderOfEquals)
{
    // One frame before the wrap, so tag 11 lies beyond it and must still sort after the tags at
    // `start`. Tag 12 has no PTS and keeps its place behind 11. Twelve in and eight out leave four
    // held.
    int64_t const start = Pcr::BASE_RANGE - FRAME;
    PutTagged(start + 2 * FRAME, 11);
    PutTagged(NO_PTS, 12);
    for (int tag = 1; tag <= 10; ++tag)
        PutTagged(start, tag);
    EXPECT_THAT(TakeTags(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    Flush();
    EXPECT_THAT(TakeTags(), ElementsAre(9, 10, 11, 12));
}

TEST_F(Captions, HoldsMoreAfterALatePacketUntilAJump)
{
    for (int frame : {2, 3, 4, 5, 6, 1})
        PutTagged(900'000 + frame * FRAME, frame);
    EXPECT_THAT(TakeTags(), ElementsAre(2, 1));
    for (int frame : {7, 8, 9})
        PutTagged(900'000 + frame * FRAME, frame);
    // The late tag 1 raised the hold from four to six: of the seven packets 3 to 9, one goes out.
    EXPECT_THAT(TakeTags(), ElementsAre(3));

    // The PTS falls back to 60,060. That releases 4 to 9 and returns the hold to four, so two of
    // these six follow.
    for (int frame = 20; frame < 26; ++frame)
        PutTagged(frame * FRAME, frame);
    EXPECT_THAT(TakeTags(), ElementsAre(4, 5, 6, 7, 8, 9, 20, 21));
}

TEST_F(Captions, SendsNothingAtAnUnknownFrameRate)
{
    SetRate(25, 2);
    for (int frame = 0; frame < 10; ++frame)
        PutTagged(frame * FRAME, frame);
    EXPECT_THAT(TakeCdps(), IsEmpty());
}

TEST_F(Captions, DropsTheOldestOfTooManyWaitingConstructs)
{
    constexpr int COUNT = 300;
    for (int i = 0; i < COUNT; ++i) {
        std::string constructs;
        for (int k = 0; k < 31; ++k)
            constructs += Qen::Str::Format("fc%04x", 31 * i + k);
        Put(0, constructs, 31);
    }
    Flush();
    // Each pair carries its running number, so the last CDP must start with the oldest survivor:
    // 9300 pairs less the limit.
    EXPECT_EQ(LoadBe16(&TakeCdps().back()[10]), 31 * COUNT - CcProcessor::MAX_WAITING_CONSTRUCTS);
}

TEST_F(Captions, AStalledDisplayLosesSubtitlesButNoCdps)
{
    LogCapture log;
    std::promise<void> release;
    processor.SubscribeSubtitle(subtitles);
    processor.SubscribeSubtitle([gate = release.get_future().share()](SubtitlePesData_t const&) { gate.wait(); });
    for (int frame = 0; frame < 110; ++frame) {
        Put(frame * FRAME, "fc4142", 1);
        // The fifth packet releases the first. Waiting until its subtitle is being delivered fixes
        // how many more can queue; otherwise the number dropped could vary. Should the wait fail,
        // destroying the promise still opens the gate.
        if (frame == 4) {
            ASSERT_TRUE(subtitles.WaitForCount(1));
        }
    }
    // Of 110 packets four are held. One subtitle sits at the gate and 100 wait, so 5 of 106 are
    // dropped; index 100 being frame 100 shows that the newest are refused.
    EXPECT_EQ(containers.Count(), 106u);
    EXPECT_EQ(log.Count("CcProcessor: Dropping subtitle."), 5u);
    release.set_value();
    ASSERT_TRUE(subtitles.WaitForCount(101));
    EXPECT_EQ(subtitles[100], (SubtitlePesData_t{SubtitlePesData_t::SUBTITLE_CC,
                                                 {HexSlice("c1fffc4142"), Pcr(100 * FRAME, 0), Pcr()}}));
}

} // namespace
} // namespace Vyr::Test
