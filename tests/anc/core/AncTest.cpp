/*
 * Checks the static helpers of Anc against fixed tables, then AncAggregator through a fixture.
 * There a frame goes in by PutFrame, is filed by its PTS and comes out when GetPackets asks for a
 * time near enough; both calls change the aggregator's state, so their order is part of each test.
 * Put labels a packet with a one-byte payload and Get returns those labels, which makes order and
 * loss visible.
 */
#include "support/AncWords.h"
#include "support/Collector.h"
#include "support/LogCapture.h"

#include <vyr/anc/core/Anc.h>
#include <vyr/anc/core/AncAggregator.h>
#include <vyr/anc/core/AncCommon.h>

#include <gmock/gmock.h>

#include <limits>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using enum AncPacket_t::AncFeatureType_e;
using Format_e = DisplayFormat_e;
using Transfer_e = PictureInfo_t::TransChars_e;
using Version_e = Anc::SMPTE2108_VERSION;

TEST(Anc, LocatesAnOffsetInTheLine)
{
    using enum Anc::Location_e;
    LogCapture log;
    // 720p has 1280 active samples, so 1280 to 1283 belong to the timing reference and 1284 opens
    // the HANC space. A 1080p60 line has 2200 samples, and the last four, from 2196, are again a
    // timing reference.
    std::tuple<uint16_t, Format_e, Anc::Location_e> const cases[] = {
        {1279, Format_e::Hd720p2398, Active}, {1283, Format_e::Hd720p2398, Neither},
        {1284, Format_e::Hd720p2398, Hanc},   {2195, Format_e::Hd1080p60, Hanc},
        {2196, Format_e::Hd1080p60, Neither}, {2635, Format_e::Hd1080p50, Hanc},
        {3839, Format_e::Uhd2160p24, Active}, {0, Format_e::Unknown, Neither},
        {100, Format_e::Sd480i2997, Neither},
    };
    for (auto const& [offset, format, location] : cases)
        EXPECT_EQ(Anc::GetAncLocation(offset, format), location) << offset;
    EXPECT_THAT(log.Lines(), ElementsAre(testing::EndsWith("Invalid formate received: 1")));
}

TEST(Anc, ToleratesHalfAFrame)
{
    // Half a frame in 90 kHz ticks, rounded down: 90000 * 1001 / 24000 / 2 is 1876.9 and gives
    // 1876. Hd1080Psf25, Unknown and the bare value 99 give zero.
    std::pair<Format_e, uint64_t> const cases[] = {
        {Format_e::Hd720p2398, 1876},
        {Format_e::Hd1080i25, 1800},
        {Format_e::Sd480i2997, 1501},
        {Format_e::Uhd2160p5994, 750},
        {Format_e::Hd1080Psf25, 0},
        {Format_e::Unknown, 0},
        {Format_e{99}, 0},
    };
    for (auto const& [format, ticks] : cases)
        EXPECT_EQ(Anc::GetMaxTolerance(format), Pcr(ticks, 0)) << ticks;
}

TEST(Anc, IdentifiesThePayload)
{
    using enum SdiLinkMode_e;
    using enum SdiVpidMode_e;
    struct Case {
        Format_e format;
        char const* vpid;
        Transfer_e transfer = Transfer_e::Bt709;
        SdiLinkMode_e link = Single;
        SdiLevel_e level = SdiLevel_e::A;
        SdiVpidMode_e mode = SquareDivision;
    };
    Case const cases[] = {
        {Format_e::Sd576i25, "81050001"},
        {Format_e::Hd720p50, "84490001"},
        {Format_e::Hd1080i2997, "85062001"},
        {Format_e::Hd1080p25, "85d5a001", Transfer_e::AribB67},
        {Format_e::Hd1080p5994, "89ca8001"},
        {Format_e::Uhd2160p25, "c0c58001"},
        {Format_e::Uhd2160p25, "90e52001", Transfer_e::Smpte2084, Quad},
        {Format_e::Uhd2160p50, "cee9a001", Transfer_e::Smpte2084},
        {Format_e::Uhd2160p60, "8acb2001", Transfer_e::Bt709, Quad, SdiLevel_e::B},
        {Format_e::Uhd2160p60, "97cb8001", Transfer_e::Bt709, Quad, SdiLevel_e::A, TwoSampleInterleave},
        {Format_e::Uhd2160p60, "98eba001", Transfer_e::Smpte2084, Dual, SdiLevel_e::B},
        {Format_e::Uhd2160p60, "", Transfer_e::Smpte2084, Quad, SdiLevel_e::A, None},
    };
    for (auto const& c : cases) {
        auto picture = GetPictureInfoToMatchDisplay(c.format);
        picture.pixelFormat.format = PictureInfo_t::PixelFormat_e::Yuv422p10;
        picture.transferCharacteristic = c.transfer;
        auto const packets =
            Anc::BuildAncFromPictureInfo(Pcr(7), picture, Version_e::Sei, c.link, c.level, c.mode).GetAncPackets();
        ASSERT_FALSE(packets.empty());
        // Mode None builds no VPID packet, and the HDR packet then stands first, so the feature is
        // looked at before the payload is read.
        EXPECT_EQ(packets[0].feature == FEATURE_VPID ? ToHex(AncPayload(packets[0])) : "", c.vpid);
        EXPECT_EQ(packets.back().feature == FEATURE_HDR, c.transfer != Transfer_e::Bt709) << c.vpid;
    }
}

TEST(Anc, CarriesTheMasteringDisplayWithoutRoundingErrors)
{
    PictureInfo_t picture;
    auto const payload = [&](Version_e version) {
        return AncPayload(Anc::BuildSmpte2108(Pcr(7), picture, version).GetAncPackets().at(0));
    };
    EXPECT_THAT(Anc::BuildSmpte2108(Pcr(7), picture, Version_e::Sei).GetAncPackets(), IsEmpty());
    // The transfer characteristic alone calls for a packet: 0x18 announces 24 bytes, which are
    // zero as long as no mastering display is present.
    picture.transferCharacteristic = Transfer_e::AribB67;
    EXPECT_EQ(ToHex(payload(Version_e::Sei)), "0018" + std::string(48, '0'));

    // P3 D65: G(13250,34500) B(7500,3000) R(34000,16000) WP(15635,16450) L(10000000,50)
    picture.masteringDisplayPresent = picture.contentLightLevelPresent = true;
    picture.masteringDisplay = {{{{0.265f, 0.69f}, {0.15f, 0.06f}, {0.68f, 0.32f}}}, {0.3127f, 0.329f}, 1000, 0.005f};
    picture.maxContentLightLevel = 1000;
    picture.maxFrameAverageLightLevel = 400;
    // Sei is big-endian in the order G, B, R with luminance in units of 0.0001, so 1000 becomes
    // 10,000,000 (00989680). Compact is little-endian in the order R, B, G with the peak in whole
    // units (e803 is 1000), and it appends the two light levels.
    EXPECT_EQ(payload(Version_e::Sei), FromHex("001a8918 33c286c4 1d4c0bb8 84d03e80 3d134042 00989680 00000032"));
    EXPECT_EQ(payload(Version_e::Compact), FromHex("0018 d084803e 4c1db80b c233c486 133d4240 e803 3200 e803 9001"));

    // Converting infinity or NaN to an integer is undefined in C++, so both need a fixed result:
    // full scale and zero. Digits 36 to 43 are the two luminance fields, after two header bytes
    // and 16 of coordinates.
    picture.masteringDisplay.maxLuminance = std::numeric_limits<float>::infinity();
    picture.masteringDisplay.minLuminance = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ToHex(payload(Version_e::Compact)).substr(36, 8), "ffff0000");
}

class Aggregator : public testing::Test {
protected:
    static constexpr uint64_t FRAME = 3003;

    Aggregator() { aggregator.Configure(Format_e::Hd1080p2997, false); }

    void Put(uint64_t pts, uint8_t tag, AncPacket_t::AncFeatureType_e feature = FEATURE_CDP)
    {
        aggregator.PutFrame({Pcr(pts, 0), {AncCommon::BuildPacket(feature, Pcr(pts, 0), Bytes{tag})}});
    }

    /// The tags of the frame's packets.
    Bytes Get(uint64_t pts)
    {
        Bytes tags;
        for (auto const& packet : aggregator.GetPackets(Pcr(pts, 0)))
            Append(tags, AncPayload(packet));
        return tags;
    }

    AncAggregator aggregator;
};

TEST_F(Aggregator, FilesPacketsByFrameAndLineAcrossTheWrap)
{
    Collector<AncPacket_t::AncFeatureType_e> inserted;
    aggregator.SubscribeAncInsertion(inserted);
    // 500 ticks before the wrap, so start + 800 is filed across it. The offset 1501 is the full
    // tolerance at this rate: that packet belongs to `start` and lies 1502 from the frame before,
    // one tick too far.
    uint64_t const start = Pcr::BASE_RANGE - 500;
    Put(start + FRAME, 4);
    Put(start, 2);
    Put(start + 800, 3);
    Put(start - 1501, 1, FEATURE_VPID);
    Put(start + 2 * FRAME, 5);
    Put(start + 3 * FRAME, 6);

    EXPECT_THAT(Get(start - FRAME), IsEmpty());
    EXPECT_THAT(Get(start), ElementsAre(1, 2, 3));
    EXPECT_THAT(inserted.Items(), ElementsAre(FEATURE_VPID, FEATURE_CDP, FEATURE_CDP));
    EXPECT_THAT(Get(start + 2 * FRAME), ElementsAre(5)) << "the frame that was missed is dropped";
    EXPECT_THAT(Get(900'000), ElementsAre(6)) << "one on another time base goes out at once";
    EXPECT_THAT(Get(900'000), IsEmpty());
}

TEST_F(Aggregator, KeepsTheRunsOfTwoTimeBasesApart)
{
    Put(9'000'000, 1);
    Put(0, 3);
    // Tag 2 arrives after 3 yet joins the run of tag 1; tag 3 waits until that run is used up.
    Put(9'000'000 + FRAME, 2);
    EXPECT_THAT(Get(9'000'000), ElementsAre(1));
    EXPECT_THAT(Get(9'000'000 + FRAME), ElementsAre(2));
    EXPECT_THAT(Get(0), ElementsAre(3));
}

TEST_F(Aggregator, AdmitsTheTeletextFormOfTheRasterAndNoDisabledFeature)
{
    aggregator.SetLineConfig({{FEATURE_CDP, {.enabled = false}}});
    // Of the four packets the HD raster lets just OP47 through and the SD raster just SMPTE 2031;
    // CDP is switched off, and the bare value 7 is admitted by neither.
    for (auto const& [format, tag] : {std::pair(Format_e::Hd1080i25, 1), std::pair(Format_e::Sd576i25, 2)}) {
        aggregator.Configure(format, false);
        Put(0, 1, FEATURE_OP47);
        Put(0, 2, FEATURE_SMPTE2031);
        Put(0, 3, FEATURE_CDP);
        Put(0, 4, AncPacket_t::AncFeatureType_e{7});
        EXPECT_THAT(Get(0), ElementsAre(tag));
    }
}

TEST_F(Aggregator, GivesAContestedLineToTheHigherPriorityAndReportsItForFiveSeconds)
{
    aggregator.SetLineConfig({{FEATURE_SCTE104, {.line = 10, .useLine = true}}});
    Put(0, 1);
    Put(0, 2, FEATURE_SCTE104);
    Put(0, 3);
    auto const packets = aggregator.GetPackets(Pcr(0));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].feature, FEATURE_SCTE104);
    EXPECT_EQ(packets[0].line, 10);

    // Each Get moves the clock. 149 frames are 447,447 ticks or 4.97 s, and 150 are 450,450, just
    // over the 5 s for which a conflict is listed.
    for (int frame = 1; frame < 150; ++frame)
        Get(frame * FRAME);
    EXPECT_THAT(aggregator.GetLineConflicts(), ElementsAre(Pair(10, ElementsAre(Pair(FEATURE_CDP, testing::_)))));
    Get(150 * FRAME);
    EXPECT_THAT(aggregator.GetLineConflicts(), IsEmpty());
}

TEST_F(Aggregator, HasAContainerWithoutTimeRebuildItselfForTheNextFrame)
{
    struct Rebuilding : AdpContainer {
        Rebuilding() { SetAncPackets({AncCommon::BuildPacket(FEATURE_SCTE104, Pcr(), Bytes{0})}); }
        void SetPts(Pcr const& pts) override
        {
            SetAncPackets({AncCommon::BuildPacket(FEATURE_SCTE104, pts, Bytes{1})});
        }
        // Clone keeps the dynamic type; a copy sliced to AdpContainer would lose the SetPts that
        // rebuilds the packets.
        std::unique_ptr<AdpContainer> Clone() const override { return std::make_unique<Rebuilding>(*this); }
    } const container;

    // Tells the aggregator the current time. The container without a PTS then gets that of the
    // next frame, 93,003, while the original must stay as it was.
    Get(90'000);
    aggregator.PutFrame(container);
    EXPECT_THAT(Get(90'000), IsEmpty());
    auto const packets = aggregator.GetPackets(Pcr(90'000 + FRAME, 0));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].pts.GetBase(), 90'000 + FRAME);
    EXPECT_THAT(AncPayload(container.GetAncPackets()[0]), ElementsAre(0));
}

TEST_F(Aggregator, IsBoundedWhenNobodyAsks)
{
    for (size_t i = 0; i < AncAggregator::MAX_FRAMES + 3; ++i)
        Put(i * FRAME, static_cast<uint8_t>(i));
    // Three frames over the limit push out 0, 1 and 2, so the oldest left has tag 3.
    EXPECT_THAT(Get(900'000'000), ElementsAre(3));

    aggregator.Clear();
    for (size_t i = 0; i <= AncAggregator::MAX_PACKETS_PER_FRAME; ++i)
        Put(0, 1);
    EXPECT_EQ(Get(0).size(), AncAggregator::MAX_PACKETS_PER_FRAME);
}

} // namespace
} // namespace Vyr::Test
