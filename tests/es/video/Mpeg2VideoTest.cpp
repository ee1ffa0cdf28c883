/*
 * Checks how MPEG-2 video is cut into pictures and what the extractor derives from them, such as
 * times, captions, format, profile and level. Streams are assembled from SEQUENCE, Picture() and
 * SLICE and sent through a VideoChain. A unit comes out when the header of the next one arrives,
 * so the streams end with an extra header that stays unpublished.
 */
#include "es/video/VideoFixture.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using ::testing::ElementsAre;
using enum Mpeg2VideoPictureHeader_t::CodingType_e;

Bytes const SEQUENCE = FromHex("000001B3 2D0240 23 FFFFE018"); // 720x576, 4:3, 25 frames a second
Bytes const SLICE = FromHex("00000101 1122");

Bytes Picture(Mpeg2VideoPictureHeader_t::CodingType_e type, unsigned temporalReference, Bytes const& userData = {})
{
    FieldWriter out;
    out.U32(0x00000100);
    // 10 + 3 + 19 bits fill four bytes, so what is joined behind them starts on a byte boundary.
    out.Bits(temporalReference, 10);
    out.Bits(type, 3);
    out.Reserved(19);
    return Join({ToBytes(out.View()), userData, SLICE});
}

TEST(Mpeg2VideoFraming, TheEndCodeStaysWithItsUnitAndLeavesTheNextPtsAlone)
{
    std::vector<Bytes> const units = {Join({SEQUENCE, Picture(I, 0), FromHex("000001B7")}),
                                      Join({SEQUENCE, Picture(I, 0)})};
    VideoChain chain(VideoCodec::Mpeg2);
    chain.Put(units[0], Pts(1));
    chain.Put(Join({units[1], SEQUENCE}), Pts(2));
    EXPECT_EQ(chain.units, units);
    EXPECT_THAT(chain.times, ElementsAre(Pts(1), Pts(2)));
}

TEST(Mpeg2VideoFraming, PublishesWhatPrecedesTheFirstHeaderOnlyWhenItIsLongEnough)
{
    for (size_t const size : {196, 197}) {
        Bytes leadIn = SLICE;
        leadIn.resize(size, 0xAA);
        VideoChain chain(VideoCodec::Mpeg2);
        // At 196 bytes nothing comes out, at 197 one unit, and that without the time of its
        // packet.
        chain.Put(Join({leadIn, SEQUENCE}), Pts(1));
        EXPECT_EQ(chain.times, std::vector<Pcr>(size - 196));
    }
}

TEST(Mpeg2VideoExtraction, ComputesMissingTimesFromAValidAnchorOnly)
{
    Bytes const captions = FromHex("000001B2 44544731 41F8  000001B2 47413934 03 C1FF FC8080 FF");
    VideoChain chain(VideoCodec::Mpeg2);
    chain.Put(Join({SEQUENCE, Picture(P, 5)}));
    chain.Put(Join({Picture(I, 2), Picture(B, 0, captions), Picture(P, 5)}), Pts(3600));
    chain.Put(Picture(B, 3), Pts(42));
    chain.Put(Join({Picture(I, 8), Picture(B, 6), SEQUENCE}));

    Pcr const beforeTheWrap = Pts(Pcr::BASE_RANGE - 3600);
    EXPECT_THAT(chain.times, ElementsAre(Pcr(), Pts(3600), beforeTheWrap, Pts(4 * 3600), Pts(42), Pcr(), Pcr()));
    EXPECT_THAT(chain.captions, ElementsAre(CcPacket_t{beforeTheWrap, HexSlice("C1FF FC8080 FF")}));
}

TEST(Mpeg2VideoExtraction, ReadsTheSequenceExtension)
{
    // The width of 4816 is 4096 + 720: the extension adds high bits to the size in the sequence
    // header.
    std::pair<char const*, char const*> const cases[] = {
        {"148200010000", "720x576I sw_yuv420p 4:2:0 25.00fps 5:4aspect .*4x 3MP@ML"},
        {"182C80010000", "4816x576P sw_yuv422p .*422P@HL"},
        {"116200010000", ".*HP@H1440L"},
        {"18E200010000", ".*3\\?\\?P@LL"},
        {"180200010000", ".*3\\?\\?P@\\?\\?L"},
        {"1482000100", "720x576\\? sw_\\? .*"}, // too short
    };
    for (auto const& [extension, pattern] : cases) {
        LogCapture const log;
        VideoChain chain(VideoCodec::Mpeg2);
        chain.Put(Join({SEQUENCE, FromHex("000001B5"), FromHex(extension), Picture(I, 0), SEQUENCE}));
        EXPECT_THAT(GetVideoCodecInfoString(chain.infos[0]), ::testing::MatchesRegex(pattern));
        // Ten hex digits are 5 bytes, or 9 with the start code.
        EXPECT_EQ(log.Contains("Sequence extension too small: 9 bytes"), std::strlen(extension) < 12);
    }
}

TEST(Mpeg2VideoAu, SurvivesWrongOffsets)
{
    LogCapture const log;
    VideoChain chain(VideoCodec::Mpeg2);
    Bytes const data = Join({SEQUENCE, FromHex("000001B5")});
    // The sequence header takes 12 of the 16 bytes, but the second offset leaves it 11. The
    // offsets 99 and SIZE_MAX lie past the end, and 14 steps back from 99.
    chain.extractor->PutAu(Mpeg2VideoAu(ToSlice(data), {}, {0, 11, 12, 99, 14, SIZE_MAX}));
    EXPECT_THAT(log.Lines(), ElementsAre("Sequence header too small: 11 bytes"));
    EXPECT_EQ(chain.frameTypes, "?");
}

} // namespace
} // namespace Vyr::Test
