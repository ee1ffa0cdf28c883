/*
 * Checks the video chain against ffmpeg and ffprobe as independent witnesses. The entries of
 * STREAMS are encoded by ffmpeg and then read by both ffprobe and a VideoChain, which must agree
 * on unit positions, picture types, size, format, scan type and rate. The first three streams, one
 * for each codec, also serve for captions, damaged input and oversize units. The last unit of a
 * stream is not published, since nothing follows to close it; the comparisons allow for that or
 * put an extra unit behind it.
 */
#include "es/video/VideoFixture.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Witness.h"

#include <gmock/gmock.h>

#include <random>

namespace Vyr::Test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using enum VideoCodec;

// The name becomes part of a test's name and is the key by which VideoHdr finds its stream, so it
// has to be unique and made of letters and digits.
struct Stream_t {
    char const* name;
    VideoCodec codec;
    std::string arguments;
    char const* profileAndLevel;
    char const* transfer = "TC-Unspecified";
};

// GoogleTest calls this to print a parameter; without it a failure would show the raw bytes of the
// struct.
void PrintTo(Stream_t const& stream, std::ostream* out)
{
    *out << stream.name;
}

// These strings have to stay ahead of STREAMS, which is built from them at program start: within
// one source file, such objects are initialized in the order of their definition.
std::string const PATTERN = "-f lavfi -i testsrc2=s=320x180:r=25:d=1 ";
std::string const X264 = PATTERN + "-c:v libx264 -threads 1 -preset veryfast -g 10 -level 3.1 ";
// Ends inside the value of -x265-params, so that an entry can go on with more :key=value pairs.
// Other ffmpeg options have to stand in front of it.
std::string const X265 = "-c:v libx265 -preset ultrafast -x265-params log-level=none:pools=none:keyint=10:level-idc=31";

// The first three entries have to cover the three codecs, as VideoOfEachCodec takes just these. An
// entry without a transfer expects it to be reported as unspecified.
Stream_t const STREAMS[] = {
    {"AvcDelimited", Avc, X264 + "-aud 1 -color_trc bt709 -vf setsar=4/3", "HPP@L3.1", "TC-BT709"},
    {"HevcMain", Hevc, PATTERN + X265 + ":aud=1:slices=2:hrd=1:vbv-bufsize=500:vbv-maxrate=500", "MP@L3.1-MT"},
    {"Mpeg2Progressive", Mpeg2, PATTERN + "-c:v mpeg2video -bf 2 -aspect 16:9 -color_trc smpte170m", "MP@ML",
     "TC-BT601"},
    {"AvcUndelimited", Avc, X264 + "-profile:v main -r 30000/1001", "MP@L3.1"},
    {"AvcSlices", Avc, X264 + "-slices 4 -x264-params cqm=jvt", "HPP@L3.1"},
    {"AvcInterlaced", Avc, X264 + "-flags +ildct+ilme -b:v 300k -maxrate 300k -bufsize 300k -nal-hrd cbr", "HPP@L3.1"},
    {"AvcOnlyIdrs", Avc, X264 + "-g 1 -pix_fmt yuv422p10le -bsf:v filter_units=remove_types=6", "H422IP@L3.1"},
    {"AvcBlackBaseline", Avc, "-f lavfi -i color=black:s=1280x720:r=50:d=2 -c:v libx264 -preset ultrafast", "CBP@L3.2"},
    {"HevcHdr", Hevc,
     PATTERN + "-pix_fmt yuv420p10le -vf setsar=5/7 " + X265 +
         ":repeat-headers=1:temporal-layers=1:scaling-list=default:transfer=smpte2084:max-cll=1000,400"
         ":'master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)'",
     "HM10P@L3.1-MT", "Mastering y Cll y TC-SMPTE2048"},
    {"HevcBlack", Hevc, "-f lavfi -i color=black:s=130x70:r=50:d=1 " + X265, "MP@L3.1-MT"},
    {"Mpeg2Interlaced422", Mpeg2, PATTERN + "-c:v mpeg2video -pix_fmt yuv422p -flags +ildct -aspect 4:3", "422P@ML"},
    {"Mpeg2Black", Mpeg2, "-f lavfi -i color=black:s=176x144:r=25:d=4 -c:v mpeg2video -g 100", "MP@ML"},
};

std::string Extension(VideoCodec codec)
{
    return codec == Avc ? "h264" : codec == Hevc ? "hevc" : "m2v";
}
std::string Encode(Stream_t const& stream)
{
    return Ffmpeg(stream.arguments, Extension(stream.codec));
}

/// ffprobe gives the zero before a start code now to this packet, now to the previous one.
int64_t PastZeroByte(Bytes const& stream, int64_t position)
{
    // A zero in the third byte means a four-byte start code, 00 00 00 01, so the position moves on
    // to its second byte; at 00 00 01 it stays. Both of ffprobe's choices thus end at the same
    // place.
    return position + (stream.at(position + 2) == 0);
}

void ExpectUnitsAsProbed(VideoChain const& chain, std::string const& path)
{
    Bytes const stream = ReadFile(path);
    std::vector<int64_t> probed = FfprobeNumbers(path, "packet=pos");
    for (int64_t& position : probed)
        position = PastZeroByte(stream, position);

    // The last position is that of the unit which is never published.
    std::vector<int64_t> positions{PastZeroByte(stream, 0)};
    // Adds up the plain sizes; just the copy stored in positions is moved past a zero. Units of
    // 100 and 50 bytes give the positions 0, 100 and 150, give or take that zero: one more than
    // there are units.
    size_t end = 0;
    for (Bytes const& unit : chain.units)
        positions.push_back(PastZeroByte(stream, end += unit.size()));
    // Has to end the function on failure, because the code below relies on probed having one entry
    // more than chain.units.
    ASSERT_EQ(positions, probed);
    EXPECT_TRUE(Join(chain.units) == ToBytes(ByteView(stream).first(end)));

    // Starts from the chain's own types, with a dash for the unpublished unit, and lets ffprobe
    // overwrite those of the pictures it decoded. Units that it did not decode therefore compare
    // equal.
    std::string types = chain.frameTypes + '-';
    size_t decoded = 0;
    for (auto const& frame : Ffprobe(path, "frame=pkt_pos,pict_type", "-flags2 showall")) {
        if (frame.at("pkt_pos") == "N/A")
            continue;
        // If no unit starts there, find() gives the end and at() throws, since types is as long as
        // probed.
        auto const unit = std::ranges::find(probed, PastZeroByte(stream, std::stoll(frame.at("pkt_pos"))));
        types.at(unit - probed.begin()) = frame.at("pict_type")[0];
        ++decoded;
    }
    types.pop_back();
    EXPECT_EQ(chain.frameTypes, types);
    // Keeps the comparison from being empty: without decoded pictures, types would just repeat
    // chain.frameTypes.
    EXPECT_GT(decoded, probed.size() / 2);
}

void ExpectParametersAsProbed(VideoChain const& chain, std::string const& path)
{
    // Parameters that do not change must be reported once, however often the stream repeats its
    // headers.
    ASSERT_EQ(chain.infos.Count(), 1u);
    VideoCodecInfo_t const info = chain.infos[0];
    PictureInfo_t const& picture = info.picture;
    auto const probed =
        Ffprobe(path, "stream=width,height,pix_fmt,display_aspect_ratio,r_frame_rate,field_order").at(0);
    auto const ratio = [](uint64_t a, char separator, uint64_t b) {
        return std::to_string(a) + separator + std::to_string(b);
    };

    EXPECT_EQ(ratio(picture.width, 'x', picture.height), probed.at("width") + 'x' + probed.at("height"));
    EXPECT_EQ(ratio(info.aspectNumerator, ':', info.aspectDenominator), probed.at("display_aspect_ratio"));
    std::string const& format = probed.at("pix_fmt");
    // Cuts yuv420p10le to yuv420p10; for a name without "le", find() gives npos and substr() keeps
    // it whole. The space at the end stops yuv420p from matching yuv420p10.
    EXPECT_THAT(GetPictureInfoString(picture), HasSubstr("sw_" + format.substr(0, format.find("le")) + ' '));

    // The first frame decoded from the first eight packets stands for the whole stream.
    bool const isInterlaced =
        Ffprobe(path, "frame=interlaced_frame", "-flags2 showall -read_intervals %+#8").at(0).at("interlaced_frame") ==
        "1";
    EXPECT_EQ(picture.scanType,
              isInterlaced ? PictureInfo_t::ScanType_e::Interlaced : PictureInfo_t::ScanType_e::Progressive);
    // Of a bare H.264 stream ffprobe may give the rate of fields.
    EXPECT_THAT(probed.at("r_frame_rate"),
                ::testing::AnyOf(ratio(picture.frameRateNumerator, '/', picture.frameRateDenominator),
                                 ratio(picture.frameRateNumerator * 2, '/', picture.frameRateDenominator)));
}

class VideoWitness : public ::testing::TestWithParam<Stream_t> {};

TEST_P(VideoWitness, AgreesWithFfprobeHoweverTheStreamIsCut)
{
    std::string const path = Encode(GetParam());
    Bytes const stream = ReadFile(path);
    LogCapture const log;
    VideoChain whole(GetParam().codec);
    // Put as one fragment; this run is the reference for the cut ones below.
    whole.Put(stream);

    ExpectUnitsAsProbed(whole, path);
    ExpectParametersAsProbed(whole, path);
    EXPECT_THAT(GetVideoCodecInfoString(whole.infos[0]), EndsWith(GetParam().profileAndLevel));
    EXPECT_THAT(GetVideoCodecInfoString(whole.infos[0]), HasSubstr(GetParam().transfer));
    EXPECT_THAT(log.Lines(), IsEmpty());

    // With one byte at a time, even the start codes are split across fragments, yet units and
    // offsets must stay the same.
    for (size_t const pieceSize : {1, 184}) {
        VideoChain cut(GetParam().codec);
        cut.Put(stream, {}, pieceSize);
        EXPECT_TRUE(cut.units == whole.units) << pieceSize;
        EXPECT_EQ(cut.offsets, whole.offsets) << pieceSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Encoded, VideoWitness, ::testing::ValuesIn(STREAMS),
                         [](auto const& info) { return info.param.name; });

TEST(VideoHdr, ReportsTheMetadataGivenToTheEncoder)
{
    VideoChain chain(Hevc);
    chain.Put(ReadFile(Encode(*std::ranges::find(STREAMS, std::string("HevcHdr"), &Stream_t::name))));

    // The encoder was given chromaticities in steps of 0.00002 and luminances in steps of 0.0001:
    // 13250 is 0.265, 16000 is 0.32, 15635 is 0.3127, 10000000 is 1000 and 1 is 0.0001. The
    // primaries are in the order green, blue, red, so index 0 is green and index 2 is red.
    PictureInfo_t const picture = chain.infos[0].picture;
    EXPECT_EQ(picture.transferCharacteristic, PictureInfo_t::TransChars_e::Smpte2084);
    EXPECT_FLOAT_EQ(picture.masteringDisplay.primaries[0].x, 0.265f);
    EXPECT_FLOAT_EQ(picture.masteringDisplay.primaries[2].y, 0.32f);
    EXPECT_FLOAT_EQ(picture.masteringDisplay.whitePoint.x, 0.3127f);
    EXPECT_FLOAT_EQ(picture.masteringDisplay.maxLuminance, 1000.f);
    EXPECT_FLOAT_EQ(picture.masteringDisplay.minLuminance, 0.0001f);
    EXPECT_EQ(picture.maxContentLightLevel, 1000);
    EXPECT_EQ(picture.maxFrameAverageLightLevel, 400);
}

TEST(VideoBroadcast, AgreesWithFfprobe)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    VYR_REQUIRE_CAPTURE("dvb-multiplex.ts");
    // Copies 20 pictures of one elementary stream out of a capture without encoding them again, so
    // the chain meets the syntax that was broadcast.
    for (auto const& [codec, name, pid] : {std::tuple{Avc, "dvb-hd.ts", "120"}, {Mpeg2, "dvb-multiplex.ts", "512"}}) {
        SCOPED_TRACE(name);
        std::string const path =
            Ffmpeg("-i " + Quote(CapturePath(name)) + " -map i:" + pid + " -frames:v 20 -c copy", Extension(codec));
        VideoChain chain(codec);
        chain.Put(ReadFile(path), {}, 184);
        ExpectUnitsAsProbed(chain, path);
        ExpectParametersAsProbed(chain, path);
    }
}

// A suite of its own, because tests of VideoWitness run for all of STREAMS.
class VideoOfEachCodec : public VideoWitness {};

/// Two constructs that differ from picture to picture.
Bytes AtscCaptions(unsigned char index, VideoCodec codec)
{
    // MPEG-2 has no way to carry three zero bytes; the others need emulation prevention for them.
    Bytes const padding = FromHex(codec == Mpeg2 || index % 2 ? "FA0000" : "000000");
    // The low bits of C2 give the count of 2: the padding and the construct behind it. The byte
    // 0x20 + index tells the pictures apart, so a caption that ends up with the wrong unit is
    // noticed.
    return Join({FromText("GA94"), {0x03, 0xC2, 0xFF}, padding, {0xFC, 0x80, uint8_t(0x20 + index), 0xFF}});
}

/// Puts captions before the first slice of a unit.
Bytes WithCaptions(Bytes unit, VideoCodec codec, Bytes const& captions)
{
    ByteSlice const data = ToSlice(unit);
    // The extractor has to pass over the first two messages: one is of another type, and one opens
    // with B50031 like the captions but goes on with a different identifier.
    Bytes const messages = Join({SeiMessage(5, Join({RandomBytes(16), Bytes(9, 0)})),
                                 SeiMessage(4, Join({FromHex("B50031"), FromText("DTG1"), FromHex("41F8")})),
                                 SeiMessage(4, Join({FromHex("B50031"), captions}))});
    Bytes inserted;
    unsigned char const* slice = nullptr;
    // The codec is tested first, so just the matching parser sees the data. The unit has to hold a
    // slice, as the place for the insertion is measured from it.
    if (AvcNal nal; codec == Avc && AvcAu(data, {}, {}).GetFirstNalSlice(nal)) {
        inserted = RbspWriter().Raw(messages).Nal("06");
        // GetNalPointer() points behind the start code, so three bytes back is its 00 00 01. The
        // leading zero of a four-byte code stays in front of the inserted NAL unit, which brings
        // four bytes of its own.
        slice = nal.GetNalPointer() - 3;
    } else if (HevcNal nal; codec == Hevc && HevcAu(data, {}, {}, {}).GetFirstNalSlice(nal)) {
        inserted = RbspWriter().Raw(messages).Nal("4E01");
        slice = nal.GetNalPointer() - 3;
    } else if (Mpeg2VideoHeader header; Mpeg2VideoAu(data, {}, {}).GetFirstHeaderSlice(header)) {
        inserted = Join({FromHex("000001B2"), captions});
        // This pointer is at the start code already, so nothing is subtracted.
        slice = header.GetHeaderPointer();
    }
    unit.insert(unit.begin() + (slice - data.data()), inserted.begin(), inserted.end());
    return unit;
}

TEST_P(VideoOfEachCodec, CaptionsEqualThoseThatFfmpegExtracts)
{
    VideoCodec const codec = GetParam().codec;
    VideoChain plain(codec);
    plain.Put(ReadFile(Encode(GetParam())));
    std::vector<Bytes> units;
    for (Bytes const& unit : plain.units)
        units.push_back(WithCaptions(unit, codec, AtscCaptions(static_cast<unsigned char>(units.size()), codec)));

    VideoChain chain(codec);
    // Runs one past the end: the first unit, put again, closes the last one. The index doubles as
    // the time, by which captions are matched to units below.
    for (size_t i = 0; i <= units.size(); ++i)
        chain.Put(units[i % units.size()], Pts(i), 184);
    ASSERT_EQ(chain.captions.size(), units.size());

    std::vector<std::string> ours;
    for (CcPacket_t const& packet : chain.captions) {
        EXPECT_EQ(packet.pts, Pts(ours.size()));
        // Skips the byte with the count and the one after it. Two constructs of three bytes make
        // 12 hex digits, the step in which ffmpeg's output is cut below.
        ours.push_back(ToHex(packet.data.Sub(2, 3 * packet.GetCount())));
    }

    TempDir const folder;
    std::string const path = folder.Write("captioned." + Extension(codec), Join(units));
    std::string const extracted = ToHex(FromText(CommandOutput(
        "ffmpeg -v error -f lavfi -i " + Quote("movie=" + path + "[out0+subcc]") + " -map 0:1 -c copy -f data -")));
    std::vector<std::string> theirs; // in the order of presentation
    for (size_t position = 0; position < extracted.size(); position += 12)
        theirs.push_back(extracted.substr(position, 12));
    // Ours are in decoding order, so the order is left out of the comparison.
    EXPECT_THAT(ours, ::testing::UnorderedElementsAreArray(theirs));
}

TEST_P(VideoOfEachCodec, GoodPicturesGetThroughAfterDamagedOnes)
{
    Bytes const stream = ReadFile(Encode(GetParam()));
    VideoChain clean(GetParam().codec);
    clean.Put(stream);

    LogCapture const log;
    VideoChain chain(GetParam().codec);
    // The fixed seed makes the damage the same in each run.
    std::mt19937 random(1);
    for (int round = 0; round < 3000; ++round) {
        Bytes headers = ToBytes(ByteView(stream).first(20 + random() % 150));
        // About half of the new values are 0 to 3, the bytes of which start codes and escapes are
        // made, so that the damage hits the framing as well as the fields.
        for (int i = 0; i < 3; ++i)
            headers[random() % headers.size()] = static_cast<unsigned char>(random() % 2 ? random() : random() % 4);
        chain.Put(headers);
        // The second good unit is cut off after 60 bytes, so the next round begins in the wake of
        // an incomplete one.
        chain.Put(ByteView(clean.units[1]).first(60));
    }
    chain.Put(stream);

    // The first unit is left out, because it directly follows the damaged data. The others have to
    // match byte for byte, and the last info has to be the clean one again.
    size_t const count = clean.units.size() - 1;
    EXPECT_TRUE(std::equal(clean.units.end() - count, clean.units.end(), chain.units.end() - count));
    EXPECT_EQ(chain.infos.Items().back(), clean.infos[0]);
}

TEST_P(VideoOfEachCodec, AnOversizeUnitIsDroppedWholeWhereverTheLimitFalls)
{
    VideoChain clean(GetParam().codec);
    clean.Put(ReadFile(Encode(GetParam())));
    auto const& units = clean.units;

    // From a limit that falls inside the next unit's start code, to one far inside this unit.
    for (int const excess : {-3, -2, -1, 0, 1, 100'000}) {
        Bytes oversize = units[1];
        // A run of 0x55 cannot form a start code, so the unit lasts until units[2] begins.
        oversize.resize(StartCodeDefragmenter::MAX_AU_SIZE + excess, 0x55);
        LogCapture const log;
        VideoChain chain(GetParam().codec);
        chain.Put(Join({units[0], oversize, units[2], units[3]}));

        // units[3] serves to close units[2] and is not published itself. Offsets count from the
        // start of their unit, so those of units[2] do not depend on the length of the dropped
        // one.
        EXPECT_TRUE(chain.units == (std::vector{units[0], units[2]})) << excess;
        EXPECT_EQ(chain.offsets.back(), clean.offsets[2]) << excess;
        // 5242880 is 5 * 1024 * 1024. The message must come once, even if the unit runs on for
        // another 100,000 bytes.
        EXPECT_EQ(log.Count("Defragmenter: AU too large: 5242880 bytes."), 1u) << excess;
    }
}

// STREAMS + 3 is the end of the range, so entries 0 to 2 are taken.
INSTANTIATE_TEST_SUITE_P(Encoded, VideoOfEachCodec, ::testing::ValuesIn(STREAMS, STREAMS + 3),
                         [](auto const& info) { return info.param.name; });

} // namespace
} // namespace Vyr::Test
