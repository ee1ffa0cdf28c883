/*
 * Builds small H.264 streams bit by bit and checks how they are read, cut into access units and
 * described. The helpers write parameter sets and slice headers whose field widths agree with each
 * other, so a change to one usually needs a change to the other. Framing tests push bytes through
 * a whole chain in pieces of various sizes, while extraction tests hand finished units straight to
 * the extractor. The remaining tests exercise the bit reader, SEI messages, NAL unit lookup and
 * scaling lists on their own.
 */
#include "es/video/VideoFixture.h"
#include "support/LogCapture.h"

#include <vyr/es/core/SeiMessage.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ScanType_e = PictureInfo_t::ScanType_e;

// Also used to end a stream: a picture is handed on when the next one begins, so the last picture
// needs a delimiter after it.
Bytes const DELIMITER = FromHex("00000001 09F0");

// The defaults describe a progressive 720x576 Main profile picture at level 3 with square samples:
// 45 and 36 macroblocks of 16.
struct Sps_t {
    unsigned profileIdc = 77;
    unsigned constraints = 0;
    unsigned levelIdc = 30;
    unsigned widthInMbs = 45;
    // Height of the whole frame, also for interlaced streams. It must be even if frameMbsOnly is
    // false, because it is then halved.
    unsigned heightInMbs = 36;
    bool frameMbsOnly = true;
    unsigned aspectRatioIdc = 1;
    bool scalingLists = false;
};

/// frame_num and pic_order_cnt_lsb are eight bits wide.
Bytes Sps(Sps_t const& sps)
{
    RbspWriter out;
    out.U(8, sps.profileIdc).U(8, sps.constraints).U(8, sps.levelIdc).Ue(0);
    if (sps.profileIdc >= 100) {
        out.Ue(1).Ue(0).Ue(0).U(1, 0).U(1, sps.scalingLists);
        // Six lists of 16 and two of 64 entries. Ue(1) writes the same bits as a signed delta of
        // +1, so the scale climbs from 8 and never reaches zero, which would end a list early.
        for (int list = 0; sps.scalingLists && list < 8; ++list) {
            out.U(1, 1);
            for (int i = 0; i < (list < 6 ? 16 : 64); ++i)
                out.Ue(1);
        }
    }
    // The two 4s are log2 sizes less 4, which gives the eight-bit frame_num and pic_order_cnt_lsb
    // that Slice() writes.
    out.Ue(4).Ue(0).Ue(4).Ue(1).U(1, 0);
    // Without frame_mbs_only the height counts pairs of macroblocks: 36 becomes 18, stored as 17.
    out.Ue(sps.widthInMbs - 1).Ue(sps.heightInMbs / (sps.frameMbsOnly ? 1 : 2) - 1);
    out.U(sps.frameMbsOnly ? 1 : 2, sps.frameMbsOnly).U(2, 0b10);
    out.U(2, 0b11).U(8, sps.aspectRatioIdc).U(3, 0); // VUI
    // Timing of 60000/1001 ticks per second, then no HRD parameters but pic_struct_present set.
    // Picture timing messages therefore start directly with pic_struct.
    out.U(1, 1).U(32, 1001).U(32, 60000).U(1, 1).U(4, 0b0010);
    return out.Nal("67");
}

struct Slice_t {
    char const* header = "41";
    unsigned firstMb = 0;
    unsigned type = 0;
    unsigned frameNum = 0;
    // Leave unset with an SPS that has frameMbsOnly, and set it otherwise: the flag is in the
    // slice header only in the second case, and a mismatch shifts the fields after it.
    std::optional<bool> fieldPic;
    unsigned idrPicId = 0;
    unsigned picOrderCnt = 0;
};

Bytes Slice(Slice_t const& slice)
{
    RbspWriter out;
    out.Ue(slice.firstMb).Ue(slice.type).Ue(0).U(8, slice.frameNum);
    // A field is written as 1 and 0, meaning a top field; a frame is the single bit 0.
    if (slice.fieldPic)
        out.U(*slice.fieldPic ? 2 : 1, *slice.fieldPic ? 0b10 : 0);
    // The second hex digit is the NAL unit type, and only type 5, an IDR slice, has an idr_pic_id.
    if (slice.header[1] == '5')
        out.Ue(slice.idrPicId);
    return out.U(8, slice.picOrderCnt).Nal(slice.header);
}

// Skips the framing and returns the first info, so the units passed in must include an SPS that
// parses.
VideoCodecInfo_t InfoOf(std::vector<Bytes> const& nals)
{
    VideoChain chain(VideoCodec::Avc);
    chain.extractor->PutAu(AvcAu(ToSlice(Join(nals)), {}, {}));
    return chain.infos[0];
}

TEST(Rbsp, DropsEmulationPreventionBytes)
{
    // A 03 goes only after two zeros, and the count of zeros starts again after it. So the last 03
    // in 0000030003 follows a single zero and stays, while a 03 at the very end of the data can be
    // dropped.
    for (auto const& [raw, payload] : {std::pair{"00000301", "000001"},
                                       {"000003000003", "00000000"},
                                       {"0003", "0003"},
                                       {"0000030003", "00000003"}}) {
        ByteSlice const data = HexSlice(raw);
        Bytes read;
        for (RbspReader reader(data); reader.HasData();)
            read.push_back(reader.B());
        EXPECT_EQ(ToHex(read), payload);
    }
}

TEST(Rbsp, ReadsExpGolombCodesAndGivesUpOnEndlessZeros)
{
    ByteSlice const codes = HexSlice("A6 40"); // 1 010 011 00100
    RbspReader unsignedReader(codes), signedReader(codes);
    for (auto const& [ue, se] : {std::pair{0u, 0}, {1u, 1}, {2u, -1}, {3u, 2}}) {
        EXPECT_EQ(unsignedReader.Ue(), ue);
        EXPECT_EQ(signedReader.Se(), se);
    }

    ByteSlice const zeros = ToSlice(Bytes(40, 0));
    RbspReader reader(zeros);
    // The reader gives up after 201 of the 320 bits, so the failed code is not an overrun.
    // Skipping SIZE_MAX codes must then stop at the end of the data instead of counting on.
    EXPECT_EQ(reader.Ue(), UINT32_MAX);
    EXPECT_EQ(reader.GetBitsParsed(), 201u);
    EXPECT_FALSE(reader.HasOverrun());
    reader.SkipExpGolomb(SIZE_MAX);
    EXPECT_TRUE(reader.HasOverrun());
}

TEST(Sei, RefusesAPayloadBeyondTheData)
{
    LogCapture const log;
    // The type adds up as 255 + 255 + 5 = 515, with one payload byte. The second message claims
    // three bytes where two are left.
    ByteSlice const data = HexSlice("FFFF05 01 AA  04 03 BBBB");
    RbspReader reader(data);
    SeiMessage_t message;
    ASSERT_TRUE(message.Parse(reader));
    EXPECT_EQ(static_cast<unsigned>(message.payloadType), 515u);
    message.SkipPayload(reader);
    EXPECT_FALSE(message.Parse(reader));
    message.SkipPayload(reader);
    EXPECT_FALSE(message.Parse(reader));
    EXPECT_THAT(log.Lines(), ElementsAre("SEI message payloadSize error", "SEI message too small"));
}

TEST(AvcAu, FindsItsNalUnitsAndSurvivesWrongOffsets)
{
    ByteSlice const data = HexSlice("00000001 67AA 000001 000001 65BBCCDD");
    AvcAu const au(data, Pts(1), {});
    EXPECT_THAT(au.GetOffsets(), ElementsAre(0, 6, 9));
    EXPECT_TRUE(au.IsIdrAu());

    AvcNal nal;
    // The start codes at 6 and 9 are adjacent, so the unit between them is empty and is refused.
    EXPECT_FALSE(au.GetNalByIndex(1, nal));
    ASSERT_TRUE(au.GetNalWithStartCodeByType(AvcNal::UnitType_e::Sps, nal));
    EXPECT_EQ(ToHex(nal.GetData()), "0000000167aa");

    AvcAu const clone = au.Clone();
    ASSERT_TRUE(au.GetFirstNalSlice(nal));
    nal.SetUnitType(AvcNal::UnitType_e::FuA);
    nal.SetRefIdc(0);
    // The setters write into the shared data: offset 12 held 65 and now holds type 28 with a
    // reference idc of 0. The clone has its own bytes and is still an IDR unit.
    EXPECT_EQ(data[12], 0x1C);
    EXPECT_TRUE(clone.IsIdrAu());

    // Offset 9 is followed by a smaller one, 14 has no start code, SIZE_MAX is beyond the data,
    // and index 4 is beyond the list.
    AvcAu const wrong(data, {}, {9, 0, 14, SIZE_MAX});
    for (size_t const index : {0, 2, 3, 4})
        EXPECT_FALSE(wrong.GetNalByIndex(index, nal)) << index;
}

TEST(AvcFraming, TellsPicturesApartWithoutDelimiters)
{
    // Successive pictures differ in idr_pic_id (0, 1, 0), then in NAL unit type, reference idc,
    // pic_order_cnt_lsb and frame_num. The second slice of picture 1 repeats its idr_pic_id and
    // stays with it, as do the filler and end-of-sequence units with the last picture.
    std::vector<Bytes> const pictures = {
        // The widths that the slices need lie behind a hundred bytes of scaling lists.
        Join({Sps({.profileIdc = 100, .scalingLists = true}), FromHex("000001 68CE"), Slice({"65", 0, 7})}),
        Join({Slice({.header = "65", .type = 7, .idrPicId = 1}),
              Slice({.header = "65", .firstMb = 9, .type = 7, .idrPicId = 1})}),
        Slice({"65", 0, 7}),
        Slice({.header = "41"}),
        Slice({.header = "01", .type = 1}),
        Slice({.header = "01", .type = 1, .picOrderCnt = 1}),
        Join({Slice({.header = "01", .frameNum = 1, .picOrderCnt = 1}), FromHex("000001 0CFF80 000001 0A")}),
    };
    for (size_t const pieceSize : {1, 1000}) {
        VideoChain chain(VideoCodec::Avc);
        for (size_t i = 0; i < pictures.size(); ++i)
            chain.Put(pictures[i], Pts(i), pieceSize);
        chain.Put(DELIMITER);

        EXPECT_EQ(chain.units, pictures);
        EXPECT_EQ(chain.frameTypes, "IIIPBBP");
        EXPECT_EQ(chain.offsets.at(0).size(), 3u);
        EXPECT_THAT(chain.times, ElementsAre(Pts(0), Pts(1), Pts(2), Pts(3), Pts(4), Pts(5), Pts(6)));
    }
}

TEST(AvcFraming, FindsEveryStartCodeWhereverTheFragmentsCutIt)
{
    // Pictures of every length up to a few 64-byte blocks put the start codes at every place in a fragment: across its
    // edge, on either side of a 16-byte step or a block, and in its last bytes.
    std::vector<Bytes> pictures;
    // The padding has no zero bytes, so it cannot form a start code, and frame_num stays below 256
    // to fit its eight bits.
    for (unsigned padding = 0; padding < 160; ++padding)
        pictures.push_back(Join({DELIMITER, Slice({.frameNum = padding}), Bytes(padding, 0xAA)}));
    Bytes const stream = Join({Join(pictures), DELIMITER});
    for (size_t pieceSize = 1; pieceSize <= 200; ++pieceSize) {
        VideoChain chain(VideoCodec::Avc);
        chain.Put(stream, {}, pieceSize);
        EXPECT_TRUE(chain.units == pictures) << pieceSize;
    }
}

TEST(AvcFraming, GivesAPtsToTheFirstUnitThatBeginsAfterIt)
{
    Bytes const picture = Join({DELIMITER, Slice({})});
    VideoChain chain(VideoCodec::Avc);
    // The 40 bytes before the first start code come out as a unit without a PTS, and Pts(1) goes
    // to the picture after them.
    chain.Put(Join({Bytes(40, 0xAA), picture, picture}), Pts(1));
    // The leading slice still belongs to the picture begun in the previous call, so Pts(2) waits
    // for the next one.
    chain.Put(Join({Slice({.firstMb = 5}), picture, DELIMITER}), Pts(2));
    EXPECT_THAT(chain.times, ElementsAre(Pcr(), Pts(1), Pcr(), Pts(2)));
    EXPECT_EQ(chain.units.at(0), Bytes(40, 0xAA));
}

TEST(AvcExtraction, NamesProfilesLevelsAndNominalAspects)
{
    // Shapes close to a common one take its name: 720x576 at 12:11 is 1.364, reported as 4x3, and
    // 1440x1088 at 4:3 is 1.765, reported as 16x9. 640x576 at 12:11 is near none and stays 40x33.
    // Constraint bit 0x10 turns level 11 into 1.B for profile 66 but marks intra for profile 110.
    std::pair<Sps_t, char const*> const cases[] = {
        {{.profileIdc = 66, .constraints = 0x10, .levelIdc = 11}, "5x 4BP@L1.B"},
        {{.profileIdc = 100, .constraints = 0x0C, .aspectRatioIdc = 2}, "4x 3HPP@L3"},
        {{.profileIdc = 110, .constraints = 0x10, .aspectRatioIdc = 4}, "16x 9H10IP@L3"},
        {{.profileIdc = 118, .levelIdc = 9, .widthInMbs = 40, .aspectRatioIdc = 2}, "40x 33??P@??L"},
        {{.levelIdc = 40, .widthInMbs = 90, .heightInMbs = 68, .aspectRatioIdc = 14}, "16x 9MP@L4"},
    };
    for (auto const& [sps, text] : cases) {
        VideoCodecInfo_t const info = InfoOf({Sps(sps)});
        EXPECT_THAT(GetVideoCodecInfoString(info), EndsWith(text));
        // Two ticks make a frame, so 60000/1001 is halved to 30000/1001.
        EXPECT_EQ(info.picture.frameRateNumerator, 30000u);
        EXPECT_EQ(info.picture.frameRateDenominator, 1001u);
    }
}

TEST(AvcExtraction, TakesTheScanTypeFromPictureTimingBeforeTheSlice)
{
    // The top four bits are pic_struct, then comes a clock timestamp flag and, if that is set, two
    // bits of ct_type. 0A is 0000 1 01 0: a frame whose ct_type is 1. A ct_type wins over
    // pic_struct, which wins over the slice; the reserved value 9 leaves the decision to the
    // slice.
    auto const timing = [](char const* payload) { return RbspWriter().Raw(SeiMessage(1, FromHex(payload))).Nal("06"); };
    Bytes const field = Slice({.fieldPic = true});
    Bytes const frame = Slice({.fieldPic = false});
    std::pair<Bytes, ScanType_e> const cases[] = {
        {field, ScanType_e::Interlaced},
        {frame, ScanType_e::Progressive},
        {Join({timing("32"), frame}), ScanType_e::Interlaced},              // top, then bottom
        {Join({timing("04"), field}), ScanType_e::Progressive},             // frame
        {Join({timing("0A0000000001"), frame}), ScanType_e::Interlaced},    // frame, but ct_type 1
        {Join({timing("38000000000010"), field}), ScanType_e::Progressive}, // two fields, but ct_type 0
        {Join({timing("98"), field}), ScanType_e::Interlaced},              // reserved
    };
    for (auto const& [picture, scanType] : cases)
        EXPECT_EQ(InfoOf({Sps({.frameMbsOnly = false}), picture}).picture.scanType, scanType) << ToHex(picture);
}

TEST(AvcExtraction, PassesAUnitOnThoughItsHeadersAreBroken)
{
    auto const main = [] { return RbspWriter().U(24, 0x4D001E).Ue(0); };
    // Ends right after the bit that announces NAL HRD parameters, so the next code written is
    // cpb_cnt_minus1, whose largest legal value is 31.
    auto const upToHrd = [&] { return main().Ue(0).Ue(2).Ue(1).U(1, 0).Ue(44).Ue(35).U(4, 0b1101).U(6, 1); };
    std::pair<Bytes, char const*> const cases[] = {
        {FromHex("00000001 67 4D001E E0"), "SPS too small: 5 bytes"},
        {FromHex("00000001 67 4D011E E0"), "reserved_zero_2bits not present"},
        {RbspWriter().U(24, 0x64001E).Ue(0).Ue(4).Nal("67"), "chroma_format_idc out of range"},
        {RbspWriter().U(24, 0x64001E).Ue(0).Ue(1).U(5, 0b11011).Nal("67"), "Failed to parse scaling list."},
        {main().Ue(13).Nal("67"), "out of range"},
        {main().Ue(0).Ue(1).U(3, 7).Ue(4'000'000'000).Nal("67"), "out of range"},
        {upToHrd().Ue(32).Nal("67"), "cpb_cnt_minus1 out of range 32"},
        {Slice({.type = 10}), "slice_type out of range."},
        {Slice({.type = 3}), "Unable to determine AVC frame type"},
    };
    for (auto const& [nal, line] : cases) {
        LogCapture const log;
        VideoChain chain(VideoCodec::Avc);
        chain.extractor->PutAu(AvcAu(ToSlice(nal), {}, {0}));
        EXPECT_TRUE(log.Contains(line)) << line;
        // A broken header yields no info, yet the unit itself still arrives, with an unknown frame
        // type.
        EXPECT_EQ(chain.infos.Count(), 0u);
        EXPECT_EQ(chain.frameTypes, "?");
    }
}

TEST(AvcExtraction, UsesTheFirstCaptionsInEitherForm)
{
    // The first message has another country code and the second another user data type, so both
    // are passed over. The third uses the 002F form with a length byte of 06 ahead of the data.
    // The fourth is valid but comes too late.
    Bytes const sei = RbspWriter()
                          .Raw(SeiMessage(4, FromHex("B4 0031 47413934 03 C1FF FC0101 FF")))
                          .Raw(SeiMessage(4, FromHex("B5 0031 47413934 06 1F")))
                          .Raw(SeiMessage(4, FromHex("B5 002F 03 06 C1FF FC0202 FF")))
                          .Raw(SeiMessage(4, FromHex("B5 0031 47413934 03 C1FF FC0303 FF")))
                          .Nal("06");
    VideoChain chain(VideoCodec::Avc);
    chain.extractor->PutAu(AvcAu(ToSlice(sei), Pts(7), {}));
    EXPECT_THAT(chain.captions, ElementsAre(CcPacket_t{Pts(7), HexSlice("C1FF FC0202 FF")}));
}

TEST(AvcScalingList, EndsAtAScaleOfZeroAndNeedsAllItsDeltas)
{
    ByteSlice const endsEarly = HexSlice("08 C0"); // a delta_scale of -8, and the stop bit
    RbspReader reader(endsEarly);
    // The scale starts at 8, so 8 - 8 = 0 ends the list after one delta although 64 entries were
    // asked for.
    EXPECT_TRUE(AvcScalingList_t().Parse(reader, 64));

    ByteSlice const eightDeltas = HexSlice("FF");
    RbspReader truncated(eightDeltas);
    // FF holds eight one-bit deltas of 0, half of the 16 needed.
    EXPECT_FALSE(AvcScalingList_t().Parse(truncated, 16));
}

} // namespace
} // namespace Vyr::Test
