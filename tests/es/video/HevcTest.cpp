/*
 * Checks the HEVC parser at three levels: the bit fields of single NAL units, the splitting of a
 * byte stream into access units, and what the extractor reports about such units. Most input is
 * built bit by bit with RbspWriter, so that Sps() can carry syntax and contradictions to suit a
 * case. The framing test sends bytes through the whole VideoChain, while the extraction tests hand
 * finished units straight to the extractor with PutAu() and then compare the infos, frame types
 * and log lines.
 */
#include "es/video/VideoFixture.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

Bytes const PPS = FromHex("00000001 4401 C172");
Bytes const INTRA = FromHex("00000001 2601 AF1122");
Bytes const PREDICTED = FromHex("00000001 0201 D01122");
// Differs from PREDICTED in the first bit after the header, which is clear here: the segment
// continues a picture and so opens no unit.
Bytes const SECOND_SEGMENT = FromHex("00000001 0201 401122");

// The fields that the cases vary. The announced counts can be set apart from what Sps() writes, to
// contradict it.
struct Sps_t {
    unsigned sourceFlags = 0b10; ///< progressive, interlaced
    unsigned height = 1088;
    bool fieldSeq = false;
    bool timing = true;
    unsigned shortTermSets = 2; ///< As announced; two are written.
    unsigned longTermPics = 1;  ///< As announced; one is written.
};

/// With PCM, a predicted reference picture set and a long-term picture, none of which x265 writes.
Bytes Sps(Sps_t const& sps)
{
    RbspWriter out;
    out.U(8, 0x01).U(8, 0x21).U(32, 0x60000000).U(2, sps.sourceFlags).U(46, 0).U(8, 123);
    // No conformance window follows the height, so the 1080 lines expected for 1088 come from the
    // extractor and not from the syntax.
    out.Ue(0).Ue(1).Ue(1440).Ue(sps.height).U(1, 0).Ue(0).Ue(0).Ue(4);
    out.U(1, 1).Ue(4).Ue(2).Ue(0).Ue(0).Ue(3).Ue(0).Ue(3).Ue(1).Ue(1);
    out.U(4, 0b0111).U(8, 0x77).Ue(0).Ue(2).U(1, 0);
    // The first set holds picture -1. The second is predicted from it with a shift of -1: of its
    // three bits, 1 keeps -1 - 1 = -2 as used, and 01 keeps the shift itself, -1, as not used.
    out.Ue(sps.shortTermSets).Ue(1).Ue(0).Ue(0).U(1, 1).U(2, 0b11).Ue(0).U(3, 0b101);
    out.U(1, 1).Ue(sps.longTermPics).U(9, 0x1FF).U(2, 0);
    out.U(2, 0b11).U(8, 14).U(4, 0).U(1, sps.fieldSeq).U(2, 0b10).U(1, sps.timing); // VUI
    // A tick of 1001/60000 s gives 59.94 pictures a second; if these are fields, they make 29.97
    // frames.
    if (sps.timing)
        out.U(32, 1001).U(32, 60000).U(2, 0);
    return out.U(2, 0).Nal("4201");
}

Bytes Sei(unsigned char type, char const* payload)
{
    return RbspWriter().Raw(SeiMessage(type, FromHex(payload))).Nal("4E01");
}

void PutAu(VideoChain& chain, std::vector<Bytes> const& nals, Pcr pts = {})
{
    // Bypasses the defragmenter, so a unit is published without another one behind it, and
    // chain.offsets gets no entry.
    chain.extractor->PutAu(HevcAu(ToSlice(Join(nals)), pts, {}, {}));
}

TEST(HevcNal, SettersKeepTheOtherFields)
{
    HevcNal nal(HexSlice("C0 01"));
    nal.SetForbiddenZeroBit();
    // The six bits straddle both bytes: 63 sets the lowest bit of the first (40 to 41) and the top
    // five of the second (01 to f9).
    nal.SetLayerId(63);
    EXPECT_EQ(ToHex(nal.GetData()), "41f9");
    nal.SetUnitType(HevcNal::UnitType_e::FragmentationUnit);
    nal.SetTemporalIdPlus1(6);
    EXPECT_EQ(ToHex(nal.GetData()), "63fe");
    EXPECT_EQ(nal.GetLayerId(), 63);

    // A single byte, so the temporal ID, which sits in the second byte of a header, cannot be read
    // and comes back as 0.
    ByteSlice const header(1);
    HevcNal::SetFuHeader(header, false, true, HevcNal::UnitType_e::PrefixSei);
    EXPECT_EQ(header[0], 0x67);
    EXPECT_EQ(HevcNal(header).GetTemporalIdPlus1(), 0);
}

TEST(HevcAu, AnyBaseLayerPictureCountsAsIdr)
{
    // In order: a picture of type 1 in layer 0, the same type in layer 1, the reserved type 22,
    // and a parameter set of type 32.
    for (auto const& [header, expected] : {std::pair{"0201", true}, {"0209", false}, {"2C01", false}, {"4001", false}})
        EXPECT_EQ(HevcAu(ToSlice(RbspWriter().Nal(header)), {}, {}, {}).IsIdrAu(), expected) << header;
}

TEST(HevcFraming, OnlyAFourByteStartCodeOpensAUnit)
{
    Bytes const shortCode(PREDICTED.begin() + 1, PREDICTED.end());
    Bytes const endOfSequence = FromHex("00000001 4801");
    std::vector<Bytes> const units = {Join({PPS, INTRA, SECOND_SEGMENT, shortCode}), Join({PREDICTED, endOfSequence}),
                                      Join({Sei(5, "AA"), INTRA})};
    for (size_t const pieceSize : {1, 1000}) {
        VideoChain chain(VideoCodec::Hevc);
        // The lead-in has no start of a picture behind a four-byte start code and is dropped. The
        // PPS at the end closes the third unit and stays unpublished itself.
        chain.Put(Join({Bytes(100, 0xAA), SECOND_SEGMENT, shortCode, Join(units), PPS}), Pts(5), pieceSize);
        EXPECT_EQ(chain.units, units);
        // PPS takes 8 bytes, INTRA and SECOND_SEGMENT 9 each, so the NAL unit with the short start
        // code is found at 26.
        EXPECT_THAT(chain.offsets.at(0), ElementsAre(0, 8, 17, 26));
        EXPECT_THAT(chain.times, ElementsAre(Pts(5), Pcr(), Pcr()));
        EXPECT_EQ(chain.frameTypes, "IPI");
    }
}

TEST(HevcSyntax, PredictsReferencePictureSetsWithinTheirBounds)
{
    RbspWriter out;
    out.Ue(1).Ue(2).Ue(0).U(1, 1).Ue(0).U(1, 1).Ue(1).U(1, 1); // -1 | 1, 3
    out.U(2, 0b11).Ue(1).U(5, 0b11011);                        // shifted by -2; 3 - 2 is kept, but not used
    // Set 1 has four pictures, so set 2 needs 4 + 1 = 5 flags, the extra one for the shift itself.
    // Set 13 reaches 16 pictures; after it 17 flags are read, but the sets must not grow any more.
    for (int set = 2; set < 30; ++set)                         // each adds one earlier picture
        out.U(2, 0b11).Ue(3).U(std::min(set + 3, 17), UINT32_MAX);
    ByteSlice const data = ToSlice(out.Payload());

    RbspReader reader(data);
    // One record serves the whole loop, as a predicted set is derived from one parsed before it.
    HevcShortTermRefPicSet_t record;
    for (uint8_t set = 0; set < 30; ++set)
        ASSERT_TRUE(record.Parse(reader, set, 30));
    auto const deltas = [](auto const& list) {
        return std::vector(&list.deltaPoc[0], &list.deltaPoc[0] + list.numPics);
    };
    EXPECT_THAT(deltas(record.sets[0].s1), ElementsAre(1, 3));
    EXPECT_THAT(deltas(record.sets[1].s0), ElementsAre(-1, -2, -3));
    EXPECT_THAT(deltas(record.sets[1].s1), ElementsAre(1));
    EXPECT_FALSE(record.sets[1].s1.usedByCurrPic[0]);
    EXPECT_EQ(record.sets[29].s0.numPics, 16);
    EXPECT_EQ(reader.U(1), 1u); // the stop bit
}

TEST(HevcExtraction, DerivesScanTypeAndRateOfFieldsAndFrames)
{
    // With both source flags set, the scan type stays unknown until a picture timing message
    // decides it; with just the progressive one set, the message does not override it.
    std::pair<std::vector<Bytes>, char const*> const cases[] = {
        {{Sps({})}, "1440x1080P sw_yuv420p 4:2:0 59.94fps 16:9aspect"},
        {{Sps({.sourceFlags = 0, .height = 540, .fieldSeq = true})}, "1440x1080I sw_yuv420p 4:2:0 29.97fps 16:9aspect"},
        {{Sps({.sourceFlags = 0b11})}, "1440x1080?"},
        {{Sps({.sourceFlags = 0b11}), Sei(1, "31")}, "1440x1080I"},
        {{Sps({.sourceFlags = 0b11}), Sei(1, "71")}, "1440x1080P"},
        {{Sps({}), Sei(1, "31")}, "1440x1080P"},
    };
    for (auto const& [nals, text] : cases) {
        VideoChain chain(VideoCodec::Hevc);
        PutAu(chain, nals);
        EXPECT_THAT(GetVideoCodecInfoString(chain.infos[0]), StartsWith(text));
        EXPECT_THAT(GetVideoCodecInfoString(chain.infos[0]), ::testing::EndsWith("MP@L4.1-HT"));
    }
}

TEST(HevcExtraction, HdrMessagesHoldUntilTheNextSps)
{
    VideoChain chain(VideoCodec::Hevc);
    PutAu(chain, {Sps({}), PPS, Sei(147, "12"), Sei(144, "03E8 0190"), INTRA});
    // Brings neither an SPS nor messages, so the values hold and no further info is published.
    PutAu(chain, {PREDICTED});
    // The new SPS clears both values, which shows as a second info.
    PutAu(chain, {Sps({}), INTRA});
    ASSERT_EQ(chain.infos.Count(), 2u);
    EXPECT_THAT(GetPictureInfoString(chain.infos[0].picture), ::testing::EndsWith("Cll y TC-B67 "));
    EXPECT_THAT(GetPictureInfoString(chain.infos[1].picture), ::testing::EndsWith("Cll n TC-Unspecified "));
}

TEST(HevcExtraction, InfersAMissingRateAtIntraPicturesFromValidTimes)
{
    VideoChain chain(VideoCodec::Hevc);
    Bytes const sps = Sps({.timing = false});
    PutAu(chain, {sps, PPS, INTRA}, Pts(0));
    PutAu(chain, {PREDICTED}, Pts(3600));
    PutAu(chain, {PREDICTED});
    PutAu(chain, {PREDICTED});
    ASSERT_EQ(chain.infos.Count(), 1u);
    EXPECT_EQ(chain.infos[0].picture.frameRateNumerator, 0u);

    // This picture comes 4 * 3600 ticks after the first, four pictures of 3600 ticks each, hence
    // 90000 / 3600 = 25. The two units without a time in between must not disturb this.
    PutAu(chain, {sps, INTRA}, Pts(4 * 3600));
    // Repeats the SPS without a rate at a predicted picture, which must not withdraw the inferred
    // one.
    PutAu(chain, {sps, PREDICTED}, Pts(5 * 3600));
    ASSERT_EQ(chain.infos.Count(), 2u);
    EXPECT_EQ(chain.infos[1].picture.frameRateNumerator, 25u);
}

TEST(HevcExtraction, KeepsItsParametersWhenAnSpsAnnouncesImpossibleCounts)
{
    // Cut to eight bits, 256 + 2 would pass for the two sets that are really written.
    std::pair<Sps_t, char const*> const cases[] = {
        {{.height = 720, .shortTermSets = 66}, "Too many Reference Picture Sets."},
        {{.height = 720, .shortTermSets = 256 + 2}, "Too many Reference Picture Sets."},
        {{.height = 720, .longTermPics = 4'000'000'000}, "Long-term reference pictures out of range."},
    };
    for (auto const& [sps, line] : cases) {
        LogCapture const log;
        VideoChain chain(VideoCodec::Hevc);
        PutAu(chain, {Sps({}), PPS, INTRA});
        PutAu(chain, {Sps(sps), INTRA});
        EXPECT_THAT(log.Lines(), ElementsAre(line));
        // The height of 720 does not show up: the earlier parameters stay in force, while the unit
        // itself is still published.
        EXPECT_EQ(chain.infos.Count(), 1u);
        EXPECT_EQ(chain.frameTypes, "II");
    }
}

TEST(HevcExtraction, DropsAUnitWithABrokenSeiMessage)
{
    LogCapture const log;
    VideoChain chain(VideoCodec::Hevc);
    // The message claims 0x40 = 64 bytes of payload where two are left. The intact SPS before it
    // goes unreported too.
    PutAu(chain, {Sps({}), FromHex("000001 4E01 0540 AA80"), INTRA});
    EXPECT_THAT(log.Lines(), ElementsAre("SEI message payloadSize error", "Failed to parse HEVC Access Unit"));
    EXPECT_THAT(chain.units, IsEmpty());
    EXPECT_EQ(chain.infos.Count(), 0u);
}

} // namespace
} // namespace Vyr::Test
