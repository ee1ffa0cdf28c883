/*
 * Drives a JPEG 2000 video path end to end: stream fragments go into a defragmenter, which
 * rebuilds access units and hands them to an extractor, which passes them on with a description of
 * the picture. The tests look at the collected units, infos and log lines rather than at
 * internals. Two unit layouts are covered, one led by an "elsm" box and one where a 16-byte FF64
 * segment precedes each field. One test compares against a generated transport stream, the others
 * use a tiny hand-made field. Some tests skip the defragmenter and give a unit straight to the
 * extractor.
 */
#include "es/audio/AudioChain.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Witness.h"

#include <vyr/es/jpeg2000/Jpeg2000.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using namespace testing;
using Box = Jpeg2000Au::ElementaryStreamBox_t;

// Members are destroyed in reverse order, so the defragmenter goes before the extractor it calls,
// and the extractor before the collectors it fills. Keep that order when adding members.
class Jpeg2000 : public testing::Test {
protected:
    Jpeg2000()
    {
        m_Defragmenter.Subscribe({&m_Extractor, &Jpeg2000DataExtractor::PutAu});
        m_Extractor.Subscribe(m_Units);
        m_Extractor.SubscribeInfo(m_Infos);
    }

    LogCapture m_Log;
    Collector<VideoAccessUnit> m_Units;
    Collector<VideoCodecInfo_t> m_Infos;
    Jpeg2000DataExtractor m_Extractor;
    Jpeg2000Defragmenter m_Defragmenter;
};

/// A field of 1920x540 in 10-bit 4:2:2 at broadcast level 3.
Bytes const FIELD = Join({FromHex("FF4F FF51 002F 0103 00000780 0000021C 00000000 00000000"), Bytes(16),
                          FromHex("0003 090101 090201 090201 FFD9 FF64"), Bytes(60), FromHex("FFD9")});

// Prefixes FIELD with 16 bytes: the FF64 marker, a length of 000E (14, which counts itself but not
// the marker), four fixed bytes, the time stamp and a zero word.
Bytes IntopixField(uint32_t timestamp)
{
    FieldWriter writer;
    writer.Bytes(FromHex("FF64 000E 4D4D 0001"));
    writer.U32(timestamp);
    writer.U32(0);
    writer.Bytes(FIELD);
    return ToBytes(writer.View());
}

std::vector<Bytes> Copies(std::vector<ByteSlice> const& slices)
{
    std::vector<Bytes> copies;
    std::ranges::transform(slices, std::back_inserter(copies), ToBytes);
    return copies;
}

TEST_F(Jpeg2000, MatchesFfprobeHoweverTheStreamIsCut)
{
    auto const path = Generate("gst-launch-1.0 -q videotestsrc num-buffers=5 pattern=ball ! video/x-raw,format=Y42B,"
                               "width=320,height=180,framerate=25/1,colorimetry=bt709 ! openjpegenc ! jpeg2000parse ! "
                               "image/x-jpc,alignment=frame ! mpegtsmux ! filesink location=\"$OUT\"",
                               "ts");
    auto const payloads = ReadFile(Ffmpeg("-i " + path + " -map 0 -c copy -f data", "bin"));
    // These sizes are the only record of where one packet ends and the next begins in the
    // concatenated payloads.
    auto const sizes = FfprobeNumbers(path, "packet=size", "-fflags +noparse+nofillin");
    auto const stream = Ffprobe(path, "stream=width,height,pix_fmt").at(0);
    ASSERT_EQ(sizes.size(), 5U);

    // The last piece size is larger than what is left of any packet, so the inner loop counts on
    // Sub and Skip stopping at the end of the slice.
    for (size_t pieceSize : {size_t{1}, size_t{184}, payloads.size()}) {
        for (size_t i = 0, offset = 0; i < sizes.size(); offset += sizes[i++]) {
            auto const packet = ByteView(payloads).subspan(offset, sizes[i]);
            // The first fragment has just five bytes but carries the PTS and the full packet size;
            // the rest come with no PTS and a size of 0.
            m_Defragmenter.PutFragment(Fragment(ToSlice(packet.first(5)), Pts(3600 * i), packet.size()));
            for (auto rest = ToSlice(packet.subspan(5)); !rest.empty(); rest.Skip(pieceSize))
                m_Defragmenter.PutFragment(Fragment(rest.Sub(0, pieceSize), Pcr(), 0));
        }
    }

    // Five pictures at three piece sizes make 15 units, hence the modulo 5 below.
    ASSERT_EQ(m_Units.Count(), 15U);
    for (size_t i = 0; i < m_Units.Count(); ++i) {
        Jpeg2000Au const unit(m_Units[i].GetData(), Pcr());
        EXPECT_EQ(unit.GetSize(), sizes[i % 5]);
        EXPECT_EQ(m_Units[i].GetPts(), Pts(3600 * (i % 5)));
        EXPECT_EQ(m_Units[i].GetFrameType(), VideoAccessUnit::FrameType_e::I);
        Box box;
        ASSERT_TRUE(unit.ParseElsmBox(box));
        EXPECT_THAT(ToHex(unit.GetCodeStreams(box).at(0)), AllOf(StartsWith("ff4f"), EndsWith("ffd9")));
    }
    // All 15 units have the same format, so it is reported once.
    ASSERT_EQ(m_Infos.Count(), 1U);
    auto const picture = m_Infos[0].picture;
    EXPECT_EQ(picture.width, std::stoul(stream.at("width")));
    EXPECT_EQ(picture.height, std::stoul(stream.at("height")));
    EXPECT_EQ(stream.at("pix_fmt"), "yuv422p");
    EXPECT_EQ(picture.pixelFormat.format, PictureInfo_t::PixelFormat_e::Yuv422p);
    EXPECT_THAT(std::pair(picture.frameRateNumerator, picture.frameRateDenominator), Pair(25, 1));
    EXPECT_EQ(picture.scanType, PictureInfo_t::ScanType_e::Progressive);
    EXPECT_EQ(picture.transferCharacteristic, PictureInfo_t::TransChars_e::Bt709);
    EXPECT_THAT(m_Log.Lines(), IsEmpty());
}

TEST_F(Jpeg2000, AnInterlacedHdrBoxIsWrittenAndReported)
{
    auto const size = static_cast<uint32_t>(FIELD.size());
    Box const box{.frameRateDenominator = 1001,
                  .frameRateNumerator = 30000,
                  .maxBitrate = 7,
                  .auf1 = size,
                  .auf2 = size,
                  .fieldBoxPresent = true,
                  .fieldCount = 2,
                  .fieldOrder = 1,
                  .hours = 1,
                  .minutes = 2,
                  .seconds = 3,
                  .frames = 4,
                  .colourSpecification = 7,
                  .masteringDisplayPresent = true,
                  .minLuminance = 50,
                  .maxLuminance = 10'000'000,
                  .headerLength = 75};
    // The box needs 75 bytes, so a buffer of 74 must be refused with 0.
    EXPECT_EQ(Jpeg2000Au(ToSlice(Bytes(74)), Pcr()).WriteElsmBox(box), 0U);
    Jpeg2000Au unit(ToSlice(Join({Bytes(75), FIELD, FIELD})), Pcr());
    EXPECT_EQ(unit.WriteElsmBox(box), 75U);
    // The frame rate is stored denominator first: 03E9 is 1001 and 7530 is 30000. Each 00000075 is
    // the 117 bytes of FIELD. The 24 bytes after these 51 hold the mastering display values, which
    // the round trip below checks.
    EXPECT_EQ(ToBytes(unit.GetData().Sub(0, 51)),
              FromHex("656C736D 66726174 03E9 7530 62726174 00000007 00000075 00000075 6669656C 02 01 "
                      "74636F64 01020304 62636F6C 07 646D6F6E"));

    Box parsed;
    EXPECT_TRUE(unit.ParseElsmBox(parsed));
    EXPECT_EQ(parsed, box);
    EXPECT_THAT(Copies(unit.GetCodeStreams(parsed)), ElementsAre(FIELD, FIELD));
    // A second length that runs past the unit loses that field but must not cost the first one.
    parsed.auf2 = UINT32_MAX;
    EXPECT_THAT(Copies(unit.GetCodeStreams(parsed)), ElementsAre(FIELD));

    m_Extractor.PutAu(unit);
    auto const info = m_Infos[0];
    EXPECT_THAT(GetVideoCodecInfoString(info), EndsWith("16x 9BSTP@L3"));
    // Two fields of 540 lines make a picture of 1080.
    EXPECT_EQ(info.picture.height, 1080U);
    EXPECT_EQ(info.picture.scanType, PictureInfo_t::ScanType_e::Interlaced);
    EXPECT_EQ(info.picture.pixelFormat.format, PictureInfo_t::PixelFormat_e::Yuv422p10);
    EXPECT_EQ(info.picture.transferCharacteristic, PictureInfo_t::TransChars_e::Smpte2084);
    EXPECT_FLOAT_EQ(info.picture.masteringDisplay.whitePoint.y, 0.329F);
    // Box luminances count in steps of 0.0001, so 10,000,000 becomes 1000 and 50 becomes 0.005.
    EXPECT_FLOAT_EQ(info.picture.masteringDisplay.maxLuminance, 1000);
    EXPECT_FLOAT_EQ(info.picture.masteringDisplay.minLuminance, 0.005F);
}

TEST_F(Jpeg2000, IntopixUnitsTellTheirRateByTimeStampsAndTheirFieldsByMarkers)
{
    // The PTS values are a mere 1 apart while the embedded stamps are 3600 apart, so 25/1 can come
    // only from the stamps: 90000 / 3600 = 25. It takes two units to get a difference, so the
    // second one is examined.
    for (uint32_t i = 0; i < 3; ++i)
        FeedPes(m_Defragmenter, Join({IntopixField(3600 * i), IntopixField(3600 * i)}), Pts(i), 184);
    ASSERT_EQ(m_Units.Count(), 3U); // each as soon as its announced length is in
    auto const picture = m_Units[1].GetCodecInfo().picture;
    EXPECT_THAT(std::pair(picture.frameRateNumerator, picture.frameRateDenominator), Pair(25, 1));
    EXPECT_EQ(picture.height, 1080U);
    EXPECT_EQ(picture.scanType, PictureInfo_t::ScanType_e::Interlaced);

    auto const data = m_Units[0].GetData();
    EXPECT_THAT(Copies(Jpeg2000Au(data, Pcr()).ScanForCodeStreams()), ElementsAre(FIELD, FIELD));
    // The cut leaves the second header and one byte of its field, so just the first field is
    // complete.
    EXPECT_THAT(Jpeg2000Au(data.Sub(0, 16 + FIELD.size() + 17), Pcr()).ScanForCodeStreams(), SizeIs(1));
    // These 99 bytes include the FFD9 in the middle of FIELD, at offset 67, which must not be
    // taken for the end of the code stream.
    EXPECT_THAT(Jpeg2000Au(data.Sub(0, 99), Pcr()).ScanForCodeStreams(), IsEmpty());
}

TEST_F(Jpeg2000, BadPacketsAreDroppedAndTheNextGetsThrough)
{
    auto const good = Join({FromText("elsm"), FIELD});
    auto largest = good;
    largest.resize(1'000'000);
    uint64_t time = 0;
    // The time advances for dropped packets too, so a PTS names the packet's place in this list:
    // the exact limit of 1,000,000 bytes is number 2 and the good ones are 6 and 7.
    for (auto const& packet : {FIELD, Join({largest, {0}}), largest, Join({FromText("elsm"), FromHex("FF4F FF52")}),
                               ToBytes(ByteView(good).first(30)), FromText("elsmfrat1"), good, good})
        FeedPes(m_Defragmenter, packet, Pts(time++), 184);
    m_Extractor.PutAu(AccessUnit(ToSlice(good), Pcr(), Pcr()));

    EXPECT_THAT(m_Units.Items(),
                ElementsAre(Property(&AccessUnit::GetPts, Pts(2)), Property(&AccessUnit::GetPts, Pts(6)),
                            Property(&AccessUnit::GetPts, Pts(7))));
    // The two truncated packets, numbers 4 and 5, are dropped without a log line. The last line
    // comes from the plain AccessUnit given directly to the extractor.
    EXPECT_THAT(m_Log.Lines(),
                ElementsAre("Jpeg2000Defragmenter: Invalid AU start", "Jpeg2000Defragmenter: AU too large",
                            "J2K: SIZ box not found: ff52", "Access unit not Jpeg2000."));
}

} // namespace
} // namespace Vyr::Test
