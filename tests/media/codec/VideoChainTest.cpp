/*
 * Checks the video chains against ffmpeg as an independent witness: streams that ffmpeg encodes
 * must leave VideoDecodeChain with the samples that ffmpeg itself decodes, and streams from
 * VideoEncodeChain must decode in ffmpeg to something close to the source. Decoding and Encoding
 * wrap a chain together with collectors for its output; they subscribe before they configure, take
 * input through Feed, and need a Drain to bring out what the chain still holds. Further tests
 * cover damaged input, reconfiguration, captions that pass through both chains, and the chains
 * coupled while a second thread changes their settings.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Pictures.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <vyr/es/jpeg2000/Jpeg2000Au.h>
#include <vyr/media/codec/VideoDecodeChain.h>
#include <vyr/media/codec/VideoEncodeChain.h>

#include <gmock/gmock.h>

#include <thread>

namespace Vyr::Test {
namespace {

using Decoded = VideoDecodeChain::Codec_e;
using Encoded = VideoEncodeChain::Codec_e;
using Scan = PictureInfo_t::ScanType_e;
using Format = PictureInfo_t::PixelFormat_e;

// The PID that ffmpeg's transport stream muxer gives to its first stream by default.
constexpr unsigned VIDEO_PID = 0x100;
// SOURCE runs for 0.8 s at 25 pictures per second, which makes 20; change the two together.
constexpr size_t PICTURE_COUNT = 20;
// One picture at 25 per second in ticks of the 90 kHz clock: 90000 / 25 = 3600.
constexpr uint64_t PERIOD = 3600;
// The space at the end is needed, because encoder options are appended directly.
std::string const SOURCE = "-f lavfi -i testsrc2=s=176x144:r=25:d=0.8 -aspect 16:9 ";

/// Every picture that ffmpeg decodes, plane after plane.
Bytes WitnessSamples(std::string const& path, std::string const& options = "")
{
    // With passthrough, ffmpeg neither repeats nor drops frames to even out the rate, which would
    // shift its samples against those of the chain.
    return FromText(CommandOutput("ffmpeg -v quiet -i " + path + " " + options + " -vsync passthrough -f rawvideo -"));
}

std::vector<Fragment> VideoFragments(std::string const& encoding)
{
    return FragmentsOf(ReadFile(Ffmpeg(SOURCE + encoding, "ts")), VIDEO_PID);
}

// An instance must stay where it was constructed, because the callback for dropped frames holds
// its address. The chain is declared last and is therefore destroyed first, while the counter and
// the collectors still exist.
struct Decoding {
    explicit Decoding(Decoded codec, uint64_t threads = 3)
    {
        chain.SubscribePicture(pictures);
        chain.SubscribeDelay(delays);
        chain.SubscribeDroppedFrames([this] { ++dropped; });
        chain.Configure({.codec = codec, .decoderParam = threads});
    }

    void Feed(std::vector<Fragment> const& fragments)
    {
        for (Fragment const& fragment : fragments)
            chain.PutFragment(fragment);
    }

    /// A stream's last unit comes out when the next begins, so its beginning is played again.
    void Play(std::vector<Fragment> const& fragments)
    {
        // The fragments go in once; Drain then brings out the pictures that the decoder holds back
        // for reordering or in its threads, so that callers can count on a complete result.
        Feed(fragments);
        chain.Drain();
    }

    Bytes Samples() const
    {
        // Pictures are appended in the order of output, plane after plane, which is the layout of
        // WitnessSamples and allows a comparison byte by byte.
        Bytes samples;
        for (Picture const& picture : pictures.Items())
            Append(samples, SamplesOf(picture));
        return samples;
    }

    Collector<Picture> pictures;
    Collector<Pcr> delays;
    size_t dropped = 0;
    VideoDecodeChain chain;
};

// One way to encode SOURCE and what the chain must report for it. The witnessOptions convert
// ffmpeg's output where the chain delivers another pixel format than the stream has, as in the row
// whose yuv444p10 stream comes out as yuv422p10.
struct Stream_t {
    char const* name;
    Decoded codec;
    char const* encoding;
    Format format;
    Scan scan = Scan::Progressive;
    bool topFieldFirst = true;
    char const* witnessOptions = "";
};

using VideoDecoding = testing::TestWithParam<Stream_t>;

TEST_P(VideoDecoding, GivesFfmpegsPicturesWithTheirTimesAndFormat)
{
    Stream_t const& stream = GetParam();
    std::string const path = Ffmpeg(SOURCE + stream.encoding, "ts");
    Decoding decoding(stream.codec);
    decoding.Play(FragmentsOf(ReadFile(path), VIDEO_PID));

    // This has to stop the test on failure, because the loop below indexes the pictures up to
    // PICTURE_COUNT.
    ASSERT_EQ(decoding.pictures.Count(), PICTURE_COUNT);
    EXPECT_TRUE(decoding.Samples() == WitnessSamples(path, stream.witnessOptions));
    auto const times = FfprobeNumbers(path, "frame=pts");
    for (size_t index = 0; index < PICTURE_COUNT; ++index) {
        Picture const picture = decoding.pictures[index];
        PictureInfo_t const& info = *picture.GetInfo();
        EXPECT_EQ(picture.GetPts(), Pcr(times.at(index), 0)) << index;
        EXPECT_EQ(std::tuple(info.pixelFormat.format, info.scanType, info.fieldOrder, info.repeatFirstField),
                  std::tuple(stream.format, stream.scan, stream.topFieldFirst, false));
        EXPECT_EQ(std::tuple(info.frameRateNumerator, info.frameRateDenominator, info.aspectNumerator,
                             info.aspectDenominator),
                  std::tuple(25, 1, 16, 9));
    }
    // This compares addresses, not contents: two pictures of the same format still have separate
    // info objects.
    EXPECT_NE(decoding.pictures[0].GetInfo(), decoding.pictures[1].GetInfo());
    EXPECT_GT(decoding.delays[0].GetBase(), 0U);
    EXPECT_EQ(decoding.dropped, 0U);
}

// With fake-interlaced, x264 flags the sequence as interlaced although it codes progressive
// frames, and the chain is expected to follow the flag. The rows with setfield=bff expect false
// for topFieldFirst.
Stream_t const STREAMS[] = {
    {"Avc", Decoded::Avc, "-c:v libx264 -bf 3", Format::Yuv420p},
    {"AvcBottomFirst", Decoded::Avc, "-vf setfield=bff -c:v libx264 -flags +ildct -pix_fmt yuv422p10",
     Format::Yuv422p10, Scan::Interlaced, false},
    {"AvcFramesOfAnInterlacedSequence", Decoded::Avc, "-c:v libx264 -x264-params fake-interlaced=1", Format::Yuv420p,
     Scan::Interlaced},
    {"AvcOfAFormatThatPicturesLack", Decoded::Avc, "-c:v libx264 -pix_fmt yuv444p10", Format::Yuv422p10,
     Scan::Progressive, true, "-pix_fmt yuv422p10"},
    {"Hevc", Decoded::Hevc, "-c:v libx265 -x265-params log-level=none -pix_fmt yuv420p10", Format::Yuv420p10},
    {"Mpeg2", Decoded::Mpeg2, "-c:v mpeg2video -bf 2", Format::Yuv420p},
    {"Mpeg2BottomFirst", Decoded::Mpeg2, "-vf setfield=bff -c:v mpeg2video -bf 2 -flags +ildct -top 0", Format::Yuv420p,
     Scan::Interlaced, false},
};
// The empty prefix leaves the suite's name as it is. The row names become part of the test names,
// so googletest needs them to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, VideoDecoding, testing::ValuesIn(STREAMS), [](auto const& test) { return test.param.name; });

TEST(VideoDecodeChain, DecodesBroadcasts)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    VYR_REQUIRE_CAPTURE("dvb-multiplex.ts");
    // The first row spells out std::tuple because it alone fixes the element type, to which the
    // braced rows convert. The last column is the least number of pictures that the capture must
    // give.
    for (auto const& [capture, pid, codec, file, scan, count] :
         {std::tuple("dvb-hd.ts", 120U, Decoded::Avc, "es.h264", Scan::Interlaced, 1U),
          {"dvb-multiplex.ts", 512U, Decoded::Mpeg2, "es.m2v", Scan::Interlaced, 15U},
          {"dvb-multiplex.ts", 500U, Decoded::Hevc, "es.hevc", Scan::Progressive, 15U}}) {
        SCOPED_TRACE(pid);
        Decoding decoding(codec);
        auto const fragments = FragmentsOf(ReadFile(CapturePath(capture)), pid);
        decoding.Feed(fragments);
        decoding.chain.Drain();
        ASSERT_GE(decoding.pictures.Count(), count);
        EXPECT_EQ(decoding.pictures[0].GetInfo()->scanType, scan);

        // Without an IDR picture, what libavcodec dares to show depends on its threads; the witness shows everything.
        TempDir const folder;
        std::string const sums =
            CommandOutput("ffmpeg -v quiet -flags2 showall -i " + folder.Write(file, JoinFragments(fragments)) +
                          " -vsync passthrough -frames:v 40 -f framemd5 -");
        for (size_t index = 0; index < std::min<size_t>(decoding.pictures.Count(), 15); ++index) {
            // The framemd5 output has one MD5 per frame, and md5sum begins its line with the 32
            // hex digits. Finding them shows that the witness has the same picture among its first
            // 40 frames; the position is not compared, since the witness may show frames that the
            // chain leaves out.
            std::string const path = folder.Write("picture", SamplesOf(decoding.pictures[index]));
            EXPECT_THAT(sums, testing::HasSubstr(CommandOutput("md5sum " + path).substr(0, 32))) << index;
        }
    }
}

TEST(VideoDecodeChain, WeavesJpeg2000FieldsInTheirOrder)
{
    std::string const still = "-f lavfi -i testsrc2=s=176x144 -frames:v 1 -pix_fmt yuv422p10 ";
    auto const codeStream = [&](std::string const& filter) {
        return ReadFile(Ffmpeg(still + filter + " -c:v libopenjpeg -format j2k", "j2k"));
    };
    Bytes const frame = codeStream("");
    // The pixel format is fixed before the field is taken. If it were converted afterwards, chroma
    // could be resampled within a single field, and the woven lines could differ from the expected
    // frame.
    Bytes const top = codeStream("-vf format=yuv422p10,field=top");
    Bytes const bottom = codeStream("-vf format=yuv422p10,field=bottom");
    Bytes const expected = ReadFile(Ffmpeg(still + "-f rawvideo", "yuv"));

    // Order 0 is a whole frame without a field box, 1 puts the top field first and 6 the bottom
    // field. In each case the same full frame must come out, so the fields have to land on their
    // own lines whichever comes first.
    for (auto const& [first, second, order] : {std::tuple(frame, Bytes(), 0), {top, bottom, 1}, {bottom, top, 6}}) {
        SCOPED_TRACE(order);
        Jpeg2000Au::ElementaryStreamBox_t const box{.frameRateDenominator = 1,
                                                    .frameRateNumerator = 25,
                                                    .auf1 = static_cast<uint32_t>(first.size()),
                                                    .auf2 = static_cast<uint32_t>(second.size()),
                                                    .fieldBoxPresent = order != 0,
                                                    .fieldCount = 2,
                                                    .fieldOrder = static_cast<uint8_t>(order)};
        // The buffer is larger than the box needs and is cut to the length that WriteElsmBox
        // returns, so that the code stream follows the header without a gap.
        ByteSlice header(100);
        header.Shrink(Jpeg2000Au(header, {}).WriteElsmBox(box));
        ByteSlice const unit = ToSlice(Join({ToBytes(header), first, second}));

        Decoding decoding(Decoded::Jpeg2000);
        // The same unit is played twice, one period apart, and the second picture is examined: its
        // PTS must be 100 + 3600 = 3700, not that of the first.
        decoding.Play({{unit, Pcr(100, 0), 0}, {unit, Pcr(100 + PERIOD, 0), 0}});
        ASSERT_EQ(decoding.pictures.Count(), 2U);
        Picture const picture = decoding.pictures[1];
        EXPECT_TRUE(SamplesOf(picture) == expected);
        EXPECT_EQ(picture.GetPts(), Pcr(100 + PERIOD, 0));
        EXPECT_EQ(picture.GetInfo()->scanType, order != 0 ? Scan::Interlaced : Scan::Progressive);
        EXPECT_EQ(picture.GetInfo()->fieldOrder, order != 6);
    }
}

TEST(VideoDecodeChain, ReportsDamageAndRecovers)
{
    auto const fragments = VideoFragments("-c:v libx264 -bf 3");
    Decoding intact(Decoded::Avc);
    intact.Play(fragments);

    Decoding decoding(Decoded::Avc);
    // Decoding starts in the middle of the stream, where pictures may refer to others that were
    // never fed.
    decoding.Feed({fragments.begin() + std::ssize(fragments) / 2, fragments.end()});
    // The bytes 00000001 65 are a start code and the header of an IDR slice, so the random bytes
    // after them are presented to the decoder as picture data.
    decoding.Feed({{ToSlice(Join({FromHex("00000001 65"), RandomBytes(3000)})), {}, 0}});
    decoding.Play(fragments);
    EXPECT_GT(decoding.dropped, 0U);
    Bytes const expected = intact.Samples();
    Bytes const samples = decoding.Samples();
    // The damaged part may yield pictures of its own, so the samples are compared backwards from
    // the end, where the intact stream was played. The size has to be checked first, because
    // std::equal reads as many bytes from the second range as the first one has.
    ASSERT_GE(samples.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.rbegin(), expected.rend(), samples.rbegin()));
}

TEST(VideoDecodeChain, TheSameConfigurationDrainsAndAnotherDiscards)
{
    auto const fragments = VideoFragments("-c:v libx264 -bf 3");
    Decoding decoding(Decoded::Avc);
    decoding.Feed(fragments);
    EXPECT_LT(decoding.pictures.Count(), PICTURE_COUNT - 1);

    // These are the settings that the constructor already applied, including its default of 3
    // threads. The count is read after an empty fragment has followed, so the drain need not
    // happen inside Configure itself. One picture of the 20 is still missing, as the last unit is
    // not complete until another begins.
    decoding.chain.Configure({.codec = Decoded::Avc, .decoderParam = 3});
    decoding.Feed({{{}, {}, 0}});
    EXPECT_EQ(decoding.pictures.Take().size(), PICTURE_COUNT - 1);

    decoding.Feed(fragments);
    EXPECT_GT(decoding.pictures.Take().size(), PICTURE_COUNT / 2);
    LogCapture const log;
    // The default settings name a codec that the chain does not support. Pictures pending from the
    // second feed must vanish, and the warning may appear once, not for each fragment that
    // follows.
    decoding.chain.Configure({});
    decoding.Play(fragments);
    EXPECT_EQ(decoding.pictures.Count(), 0U);
    EXPECT_THAT(log.Lines(), testing::ElementsAre("Video codec not supported.  Type 4"));
}

TEST(VideoDecodeChain, DropsItsInputWithoutTheHardwarePlugin)
{
    LogCapture const log;
    Decoding decoding(Decoded::Avc);
    decoding.chain.Configure({.codec = Decoded::Avc, .useHardware = 1});
    // Capturing begins after Configure, so the message must appear while the fragments are played,
    // which is when the decoder gets created. The exact comparison and the log count also demand
    // that creation is not tried again for every fragment.
    testing::internal::CaptureStdout();
    decoding.Play(VideoFragments("-c:v libx264 -bf 3"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No plugin found for qsv\n");
    EXPECT_EQ(log.Count("Failed to create AVC decoder instance."), 1U);
    EXPECT_EQ(decoding.pictures.Count(), 0U);
}

TEST(VideoDecodeChain, FinishesAFragmentBeforeItReconfigures)
{
    Decoding decoding(Decoded::Mpeg2, 1);
    // The callback asks for another codec from within PutFragment, at each picture. The collector
    // stays subscribed beside it and counts what still comes out.
    decoding.chain.SubscribePicture([&](Picture const&) { decoding.chain.Configure({.codec = Decoded::Hevc}); });
    // The whole stream is a single fragment, so the 18 pictures must all come from the MPEG-2
    // decoder although the first of them already requests HEVC. Nothing drains the chain here, and
    // two pictures stay inside.
    decoding.Feed({{ToSlice(JoinFragments(VideoFragments("-c:v mpeg2video -bf 2"))), {}, 0}});
    EXPECT_EQ(decoding.pictures.Count(), PICTURE_COUNT - 2);
}

/// Tightly packed pictures, whose PTS wraps in their midst.
std::vector<Picture> MakePictures(Format format, std::string const& libavFormat, Scan scan = Scan::Progressive)
{
    auto const info = std::make_shared<PictureInfo_t>();
    info->width = 176;
    info->height = 144;
    info->frameRateNumerator = 25;
    info->aspectNumerator = 16;
    info->aspectDenominator = 9;
    info->pixelFormat = {format};
    info->scanType = scan;
    info->fieldOrder = false;

    Bytes const samples = ReadFile(Ffmpeg(SOURCE + "-pix_fmt " + libavFormat + " -f rawvideo", "yuv"));
    std::vector<Picture> pictures;
    for (auto next = samples.begin(); next != samples.end();) {
        // The first picture is 5 periods, or 18000 ticks, before the wrap, and the sixth falls
        // exactly on it. For the first five the subtraction underflows, which is harmless in
        // unsigned arithmetic, as the sum comes out right again.
        pictures.emplace_back(info, Pcr(Pcr::BASE_RANGE + (pictures.size() - 5) * PERIOD, 0), true);
        for (Picture::Channel_e const channel : Picture::CHANNELS) {
            ByteSlice const plane = pictures.back().GetChannel(channel);
            // The planes of a picture must add up to exactly one raw frame of ffmpeg's; otherwise
            // the iterator would miss the end of the samples and the loop would run past it.
            next = std::ranges::copy_n(next, std::ssize(plane), plane.begin()).in;
            // ffmpeg keeps the 10 bits of a P010 sample at the top of the word, while the chain is
            // given them at the bottom: 0xFFC0 becomes 0x03FF.
            if (format == Format::P010)
                for (uint16_t& sample : std::span(reinterpret_cast<uint16_t*>(plane.data()), plane.size() / 2))
                    sample >>= 6;
        }
    }
    return pictures;
}

struct Encoding {
    explicit Encoding(VideoEncodeChain::Config_t const& config)
    {
        chain.SubscribeAccessUnit(units);
        chain.SubscribeDelay(delays);
        chain.Configure(config);
    }

    /// Through one buffer that is reused, as some producers do.
    void Feed(std::vector<Picture> const& pictures)
    {
        // Both fields are overwritten for each picture, so the chain must have finished with the
        // samples or copied them when PutPicture returns. Only the PTS is updated besides; the
        // rest of the description stays that of the first picture, and the vector must not be
        // empty.
        Picture reused(pictures.front(), false, true);
        for (Picture const& picture : pictures) {
            Picture::CopyField(picture, reused, 0);
            Picture::CopyField(picture, reused, 1);
            reused.SetPts(picture.GetPts());
            chain.PutPicture(reused);
        }
    }

    Bytes Stream() const
    {
        Bytes stream;
        for (VideoAccessUnit const& unit : units.Items())
            Append(stream, unit.GetData());
        return stream;
    }

    Collector<VideoAccessUnit> units;
    Collector<Pcr> delays;
    VideoEncodeChain chain;
};

double Psnr(Bytes const& a, Bytes const& b)
{
    EXPECT_EQ(a.size(), b.size());
    double error = 0;
    for (size_t index = 0; index < std::min(a.size(), b.size()); ++index)
        error += (a[index] - b[index]) * (a[index] - b[index]);
    // The result is in decibels for 8-bit samples. The limit of 32 used below corresponds to a
    // mean squared error of about 41, and identical input gives infinity, which passes.
    return 10 * std::log10(255.0 * 255 * static_cast<double>(a.size()) / error);
}

struct Product_t {
    char const* name;
    Encoded codec;
    char const* extension;
    Format format;
    char const* libavFormat;
    Scan scan = Scan::Progressive;
};

using VideoEncoding = testing::TestWithParam<Product_t>;

TEST_P(VideoEncoding, FfmpegDecodesTheStreamAndTheTimesSurviveTheWrap)
{
    Product_t const& product = GetParam();
    auto const pictures = MakePictures(product.format, product.libavFormat, product.scan);
    Encoding encoding({.codec = product.codec, .encoderParam2 = 10, .encoderParam3 = 2, .encoderParam7 = 2});
    // The drain after 13 pictures splits the input, so that the checks on times below also cover
    // an encoder that goes on after it was emptied.
    encoding.Feed({pictures.begin(), pictures.begin() + 13});
    encoding.chain.Drain();
    encoding.Feed({pictures.begin() + 13, pictures.end()});
    encoding.chain.Drain();

    TempDir const folder;
    std::string const path = folder.Write(std::string("out.") + product.extension, encoding.Stream());
    // Both sides are brought to 8-bit 4:2:0, which lets one reference serve products made from
    // 10-bit and 4:2:2 pictures too.
    EXPECT_GT(Psnr(WitnessSamples(path, "-pix_fmt yuv420p"), ReadFile(Ffmpeg(SOURCE + "-f rawvideo", "yuv"))), 32);

    auto units = encoding.units.Items();
    ASSERT_EQ(units.size(), PICTURE_COUNT);
    for (size_t index = 0; index < units.size(); ++index) {
        EXPECT_TRUE(units[index].GetDts().IsSameOrEarlierThan(units[index].GetPts())) << index;
        // Units arrive in decoding order, and their DTS must advance by exactly one period, even
        // across the drain and the wrap of the clock.
        if (index != 0) {
            EXPECT_EQ(units[index].GetDts() - units[index - 1].GetDts(), Pcr(PERIOD, 0)) << index;
        }
    }
    // Sorting by PTS turns decoding order into display order, to match both the source pictures
    // and ffprobe's frames. Times past the wrap, from the sixth picture on, have to sort after the
    // first five.
    std::ranges::sort(units, [](auto const& a, auto const& b) { return a.GetPts() < b.GetPts(); });
    auto const frames = Ffprobe(path, "frame=pict_type,interlaced_frame,top_field_first");
    for (size_t index = 0; index < units.size(); ++index) {
        EXPECT_EQ(units[index].GetPts(), pictures[index].GetPts());
        // The frame type serves as an index into the string: 1 is B, 2 is P and 3 is I.
        EXPECT_EQ("?BPI"[static_cast<size_t>(units[index].GetFrameType())], frames.at(index).at("pict_type")[0]);
        EXPECT_EQ(frames[index].at("interlaced_frame"), product.scan == Scan::Interlaced ? "1" : "0");
        EXPECT_EQ(frames[index].at("top_field_first"), "0");
    }
    EXPECT_GE(std::ranges::count(units, VideoAccessUnit::FrameType_e::I, &VideoAccessUnit::GetFrameType), 3);
    EXPECT_EQ(Ffprobe(path, "stream=display_aspect_ratio").at(0).at("display_aspect_ratio"), "16:9");
    // A JPEG encoder has no pictures to wait for, so it must report no delay, while the others
    // must report one.
    EXPECT_EQ(encoding.delays[0].GetBase() > 0, product.codec != Encoded::Jpeg);
}

Product_t const PRODUCTS[] = {
    {"Avc", Encoded::Avc, "h264", Format::Yuv420p, "yuv420p"},
    {"AvcInterlaced", Encoded::Avc, "h264", Format::Yuv420p, "yuv420p", Scan::Interlaced},
    {"AvcFromP010", Encoded::Avc, "h264", Format::P010, "p010"},
    {"Mpeg2", Encoded::Mpeg2, "m2v", Format::Yuv420p, "yuv420p"},
    {"Mpeg2InterlacedFromYuyv", Encoded::Mpeg2, "m2v", Format::Yuyv422, "yuyv422", Scan::Interlaced},
    {"Jpeg", Encoded::Jpeg, "mjpeg", Format::Yuv420p, "yuv420p"},
};
INSTANTIATE_TEST_SUITE_P(, VideoEncoding, testing::ValuesIn(PRODUCTS),
                         [](auto const& test) { return test.param.name; });

TEST(VideoEncodeChain, AJpegHasTheColoursOfStandardAndOfHighDefinition)
{
    // The green of 75 % colour bars, by BT.601 and by BT.709.
    for (auto const& [height, format, samples] : {std::tuple(576, Format::Yuv420p, Bytes{112, 72, 58}),
                                                  {720, Format::Yuv420p, {133, 63, 52}},
                                                  {720, Format::Yuvj422p, {137, 54, 41}}}) {
        auto const info = std::make_shared<PictureInfo_t>();
        info->width = 64;
        info->height = height;
        info->pixelFormat = {format};
        Picture const picture(info, Pcr(0), true);
        for (Picture::Channel_e const channel : Picture::CHANNELS)
            std::ranges::fill(picture.GetChannel(channel), samples[channel]);
        Encoding encoding({.codec = Encoded::Jpeg});
        encoding.chain.PutPicture(picture);
        encoding.chain.Drain();

        TempDir const folder;
        // Scaling to a single pixel leaves three bytes of RGB, which should be near 0, 191 and 0,
        // as 75 % of 255 is about 191.
        Bytes const rgb = WitnessSamples(folder.Write("out.jpg", encoding.Stream()), "-vf scale=1:1 -pix_fmt rgb24");
        auto const near = [](int value) { return testing::DoubleNear(value, 8); };
        EXPECT_THAT(std::vector<double>(rgb.begin(), rgb.end()), testing::ElementsAre(near(0), near(191), near(0)))
            << height;
    }
}

TEST(VideoEncodeChain, KeepsToTheBitRate)
{
    auto const pictures = MakePictures(Format::Yuv420p, "yuv420p");
    for (Encoded const codec : {Encoded::Avc, Encoded::Mpeg2})
        for (uint64_t const bitrate : {200'000, 500'000}) {
            Encoding encoding({.codec = codec, .encoderParam1 = bitrate});
            for (int round = 0; round < 5; ++round)
                encoding.Feed(pictures);
            encoding.chain.Drain();
            // Five rounds of 20 pictures last 4 s at 25 per second, hence the division. At 200'000
            // bits per second, anything from 150'000 to 250'000 passes.
            EXPECT_NEAR(encoding.Stream().size() * 8 / 4.0, bitrate, bitrate * 0.25) << static_cast<int>(codec);
        }
}

TEST(VideoEncodeChain, CarriesEachCaptionWithItsOwnPicture)
{
    auto const pictures = MakePictures(Format::Yuv420p, "yuv420p");
    // CEA-608 with parity: roll-up, "Hi", "Lo", carriage return. They are given early and out of order.
    std::map<size_t, char const*> const pairs = {{3, "9425"}, {4, "c8e9"}, {5, "4cef"}, {9, "94ad"}};
    for (auto const& [encoded, decoded, extension] :
         {std::tuple(Encoded::Avc, Decoded::Avc, "out.h264"), {Encoded::Mpeg2, Decoded::Mpeg2, "out.m2v"}}) {
        SCOPED_TRACE(extension);
        Encoding encoding({.codec = encoded, .encoderParam3 = 2});
        encoding.Feed({pictures.front()});
        // The packet holds one caption triplet: two header bytes, fc for a valid pair of field 1,
        // the pair itself and a closing ff. The pair therefore starts at byte 3, where the
        // decoding side cuts it out. Parity sets the top bit where needed: "H" is 48 and becomes
        // c8, while "L" stays 4c.
        for (size_t const index : {5, 3, 9, 4})
            encoding.chain.ReceiveCc(
                {pictures[index].GetPts(), HexSlice(std::string("41 ff fc") + pairs.at(index) + "ff")});
        encoding.Feed({pictures.begin() + 1, pictures.end()});
        encoding.chain.Drain();

        TempDir const folder;
        // The subcc output of the movie source exposes the captions inside the video as a subtitle
        // stream, which ffmpeg then writes as text.
        std::string const movie = "movie=" + folder.Write(extension, encoding.Stream()) + "[out+subcc]";
        EXPECT_THAT(CommandOutput("ffmpeg -v quiet -f lavfi -i " + Quote(movie) + " -map 0:s -f srt -"),
                    testing::HasSubstr("HiLo"));

        Decoding decoding(decoded);
        std::map<uint64_t, std::string> found;
        decoding.chain.SubscribeCcPacket(
            [&](CcPacket_t const& packet) { found[packet.pts.GetValue()] = ToHex(packet.data.Sub(3, 2)); });
        for (VideoAccessUnit const& unit : encoding.units.Items())
            decoding.Feed({{unit.GetData(), unit.GetPts(), 0}});
        // The size is checked before the loop, because looking up a missing time in the map would
        // insert an empty entry.
        EXPECT_EQ(found.size(), pairs.size());
        for (auto const& [index, pair] : pairs)
            EXPECT_EQ(found[pictures[index].GetPts().GetValue()], pair);
    }
}

TEST(VideoEncodeChain, ANewFormatDiscardsTheOldEncodersPictures)
{
    auto const pictures = MakePictures(Format::Yuv420p, "yuv420p");
    Encoding encoding({.codec = Encoded::Mpeg2, .encoderParam3 = 2});
    encoding.Feed(pictures);
    EXPECT_LT(encoding.units.Take().size(), PICTURE_COUNT);

    Picture odd(pictures.front(), true, false);
    odd.GetInfo()->width = 175;
    odd.GetInfo()->height = 143;
    encoding.chain.PutPicture(odd);
    encoding.chain.PutPicture(Picture(odd.GetInfo(), {}, false));
    encoding.chain.Drain();
    // One unit may come out in total. The pictures that the old encoder still held are discarded,
    // and the second picture, built with false where MakePictures passes true, adds none.
    ASSERT_EQ(encoding.units.Count(), 1U);
    EXPECT_EQ(encoding.units[0].GetCodecInfo().picture.width, 175U);
}

TEST(VideoChains, MayBeReconfiguredWhileAnotherThreadFeedsThem)
{
    auto const fragments = VideoFragments("-c:v mpeg2video -bf 2 -g 3");
    Encoding encoding({.codec = Encoded::Jpeg});
    Decoding decoding(Decoded::Mpeg2, 1);
    // Pictures now go to the collector and to the encoder. The encoder is declared first and so
    // outlives the decoder that calls it.
    decoding.chain.SubscribePicture({&encoding.chain, &VideoEncodeChain::PutPicture});

    std::atomic<size_t> fed = 0;
    std::atomic<uint32_t> changes = 0;
    std::jthread const host([&](std::stop_token const& stop) {
        for (size_t due = 0; !stop.stop_requested(); std::this_thread::yield())
            if (fed >= due) {
                due += fragments.size() / 2;
                uint32_t const change = ++changes;
                // The decoder's setting runs 1, 2, 2, 1, 1 and so on, so changes alternate with
                // repeats, which drain instead of discarding. The encoder's setting differs from
                // the previous one at every change.
                decoding.chain.Configure({.codec = Decoded::Mpeg2, .decoderParam = 1 + change / 2 % 2});
                encoding.chain.Configure({.codec = Encoded::Jpeg, .encoderParam5 = 1 + change % 8});
            }
    });
    while (changes < 20 || encoding.units.Count() < PICTURE_COUNT) {
        decoding.chain.PutFragment(fragments[fed++ % fragments.size()]);
        // This wait cannot last forever: the host's next change is due after changes * size / 2
        // fragments, which is less than the limit here, so the host always has a change to make.
        while (fed > (changes + 2) * fragments.size())
            std::this_thread::yield(); // a starved host must not let the output pile up
    }
    EXPECT_EQ(encoding.units.Count(), decoding.pictures.Count());
}

TEST(VideoEncodeChain, SettingsCompareWithoutEffortAndThreads)
{
    VideoEncodeChain::Config_t const config{.encoderParam1 = 1000};
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // of its arguments.
    EXPECT_TRUE((config == VideoEncodeChain::Config_t{.encoderParam1 = 1000, .encoderParam6 = 1, .encoderParam7 = 2}));
    EXPECT_FALSE((config == VideoEncodeChain::Config_t{.encoderParam1 = 1000, .encoderParam5 = 1}));
}

} // namespace
} // namespace Vyr::Test
