/*
 * Runs vyr-receive and vyr-transcode as child processes and holds their results against ffmpeg and
 * ffprobe, which serve as the independent measure. Clips are generated by ffmpeg or taken from
 * captures, and the report lines, exit status, snapshot or transcoded file are read back
 * afterwards. Frame counts show whether anything was lost, and the onsets of picture and sound,
 * found by ffmpeg's detection filters, show whether the two stay in step. The last test covers
 * input and output that the programs must refuse.
 */
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Witness.h"

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ContainsRegex;
using testing::Each;
using testing::HasSubstr;

std::string const RECEIVE = Quote(BuildPath("bin/vyr-receive")) + ' ';
std::string const TRANSCODE = Quote(BuildPath("bin/vyr-transcode")) + ' ';

/// The number behind the first `label` in what ffmpeg says.
double Measure(std::string const& arguments, std::string const& label)
{
    // The filters report on stderr, and the null output decodes without writing a file. -copyts
    // keeps the file's own time stamps, so the separate runs for picture and sound measure on one
    // scale.
    std::string const text = RunCommand("ffmpeg -nostdin -copyts " + arguments + " -f null -").err;
    size_t const position = text.find(label);
    // Without this check npos + label.size() would wrap round to label.size() - 1, and stod would
    // parse from near the start of the text.
    if (position == std::string::npos)
        throw std::runtime_error("no " + label + " in " + text);
    return std::stod(text.substr(position + label.size()));
}

/// Black and silent for 0.4 s, then a test card and a tone for as long.
std::string Clapper(std::string const& options)
{
    // At 25 pictures a second one falls on 0.36 s and the next on 0.40 s. The limit of 0.39 lies
    // between them, so rounding of t cannot blacken the picture that coincides with the start of
    // the tone.
    return Ffmpeg("-f lavfi -i \"testsrc2=s=320x240:d=0.8,drawbox=t=fill:c=black:enable='lt(t,0.39)'\" "
                  "-f lavfi -i \"aevalsrc='gte(t,0.4)*sin(2*PI*1000*t)/4':s=44100:d=0.8\" " +
                      options,
                  "ts");
}

double PictureOnset(std::string const& path)
{
    return Measure("-i " + Quote(path) + " -an -vf blackdetect=d=0.1", "black_end:");
}

// The tone peaks at 0.25, well above the limit of 0.05, and its zero crossings are far shorter
// than the 0.1 s that count as silence. The first silence_end is therefore the start of the tone.
double SoundOnset(std::string const& path)
{
    return Measure("-i " + Quote(path) + " -vn -af silencedetect=n=0.05:d=0.1", "silence_end:");
}

// Asking for frame entries makes ffprobe decode; pkt_size merely yields one number per frame to
// count.
size_t CountFrames(std::string const& path, char const* kind)
{
    return FfprobeNumbers(path, "frame=pkt_size", std::string("-select_streams ") + kind).size();
}

TEST(VyrReceive, DecodesAsManyFramesAsFfprobeAndSavesTheFirstPicture)
{
    std::string const clip =
        Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=0.6 -f lavfi -i sine=r=48000:d=0.6 -c:v libx264 -c:a ac3", "ts");
    TempDir const directory;
    std::string const snapshot = directory.Path("first.jpg");
    auto const lines = Split(CommandOutput(RECEIVE + Quote(clip) + " --decode --snapshot " + Quote(snapshot)));

    ASSERT_EQ(lines.size(), 3u);
    // Units and decoded frames must agree with each other as well as with ffprobe. The closing
    // space keeps 15 from matching 150.
    auto const counts = [](size_t n) { return " units=" + std::to_string(n) + " decoded=" + std::to_string(n) + ' '; };
    // The end of the file ends the last picture, and the last frame of AC-3.
    EXPECT_THAT(lines[1], HasSubstr(counts(CountFrames(clip, "v"))));
    EXPECT_THAT(lines[2], HasSubstr(counts(CountFrames(clip, "a"))));
    EXPECT_EQ(Ffprobe(snapshot, "stream=codec_name").at(0).at("codec_name"), "mjpeg");
    // JPEG is lossy, so the pictures are compared by PSNR with a floor of 35 dB. The clip is cut
    // to its first picture, whose time is set to 0 to pair it with the snapshot.
    EXPECT_GT(Measure("-i " + Quote(snapshot) + " -i " + Quote(clip) +
                          " -lavfi '[0]format=yuv420p[a];[1]trim=end_frame=1,setpts=0[b];[a][b]psnr'",
                      "average:"),
              35);
}

TEST(VyrReceive, DecodesEveryStreamOfABroadcast)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    auto lines = Split(CommandOutput(RECEIVE + Quote(CapturePath("dvb-hd.ts")) + " --decode"));
    std::erase_if(lines, [](std::string const& line) { return line.find(" decoded=") == std::string::npos; });
    // Each() holds for an empty list, so the count has to be checked as well.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines, Each(ContainsRegex("(Video|Audio)\" units=[0-9]+ decoded=[1-9]")));
}

struct Source_t {
    char const* options;
    char const* frameRate;
    size_t pictureCount; ///< Of the source, the last included.
};

// GoogleTest finds this by argument-dependent lookup and then shows a parameter by its options
// instead of its raw bytes.
void PrintTo(Source_t const& source, std::ostream* out)
{
    *out << source.options;
}

class VyrTranscode : public testing::TestWithParam<Source_t> {};

TEST_P(VyrTranscode, Gives720pWithPictureAndSoundInStep)
{
    std::string const input = Clapper(GetParam().options);
    TempDir const directory;
    std::string const output = directory.Path("out.ts");
    CommandOutput(TRANSCODE + Quote(input) + ' ' + Quote(output));

    auto const streams = Ffprobe(output, "stream=codec_name,width,height,r_frame_rate,sample_rate,channels");
    ASSERT_GE(streams.size(), 2u);
    using Entries = std::map<std::string, std::string>;
    EXPECT_EQ(
        streams[0],
        (Entries{
            {"codec_name", "h264"}, {"width", "1280"}, {"height", "720"}, {"r_frame_rate", GetParam().frameRate}}));
    EXPECT_EQ(streams[1],
              (Entries{{"codec_name", "aac"}, {"sample_rate", "48000"}, {"channels", "2"}, {"r_frame_rate", "0/0"}}));

    // With -v warning an empty stderr means that the decoder had nothing to remark on, and -xerror
    // turns a decoding error into a failing exit status.
    auto const decoded = RunCommand("ffmpeg -nostdin -v warning -xerror -i " + Quote(output) + " -f null -");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(CountFrames(output, "v"), GetParam().pictureCount);
    // An AAC frame holds 1024 samples. Of the 0.8 s at least 0.76 s must arrive, which is 36480
    // samples and so takes 36 frames.
    EXPECT_GE(CountFrames(output, "a") * 1024, 0.76 * 48'000);
    // The gap between the onsets is compared, not their absolute times, so a delay common to both
    // streams passes. The input's own gap is the reference, because encoding the source can itself
    // shift the sound.
    EXPECT_NEAR(SoundOnset(output) - PictureOnset(output), SoundOnset(input) - PictureOnset(input), 0.002);
}

// The clip has 0.8 * 25 = 20 frames. The interlaced source must give a picture per field, 40 at
// 50/1, while the progressive one keeps its 20. A PTS has 33 bits at 90 kHz and wraps at 2^33 /
// 90000 = 95443.7 s, a little above the second source's offset.
INSTANTIATE_TEST_SUITE_P(, VyrTranscode,
                         testing::Values(Source_t{"-c:v mpeg2video -flags +ildct -top 1 -c:a mp2", "50/1", 40},
                                         // The time stamps wrap after half a second.
                                         Source_t{"-c:v libx264 -bf 0 -c:a ac3 -ac 6 -output_ts_offset 95441.8", "25/1",
                                                  20}));

TEST(VyrTranscodeOfSound, FollowsAJumpInTime)
{
    auto const part = [](std::string const& offset) {
        return ReadFile(Ffmpeg("-f lavfi -i sine=r=48000:d=0.24 -c:a mp2 -output_ts_offset " + offset, "ts"));
    };
    TempDir const directory;
    std::string const input = directory.Write("in.ts", Join({part("0"), part("7200")}));
    CommandOutput(TRANSCODE + Quote(input) + ' ' + Quote(directory.Path("out.ts")));
    // Both pieces must come through: 0.48 s is 23040 samples, which takes 23 frames. Either piece
    // alone would give about half of that.
    EXPECT_GE(CountFrames(directory.Path("out.ts"), "a") * 1024, 0.48 * 48'000);
}

TEST(VyrTranscodeOfClips, TakesTwoWithTheSameTimesOneAfterTheOther)
{
    auto const clip = [](std::string const& picture, std::string const& tone) {
        return ReadFile(Ffmpeg("-f lavfi -i " + picture + "=s=320x240:d=1.2 -f lavfi -i sine=f=" + tone +
                                   ":r=44100:d=1.2 -c:v mpeg2video -c:a mp2",
                               "ts"));
    };
    TempDir const directory;
    std::string const input = directory.Write("in.ts", Join({clip("testsrc2", "1000"), clip("smptebars", "500")}));
    std::string const output = directory.Path("out.ts");
    CommandOutput(TRANSCODE + Quote(input) + ' ' + Quote(output));

    auto const decoded = RunCommand("ffmpeg -nostdin -v warning -xerror -i " + Quote(output) + " -f null -");
    EXPECT_EQ(decoded.status, 0);
    // The demultiplexer remarks on the step back, and nothing else.
    auto const remarks = Split(decoded.err);
    // This leaves room for one remark for each of the two streams.
    EXPECT_LE(remarks.size(), 2U);
    EXPECT_THAT(remarks, Each(HasSubstr("out of order")));
    // The first pair makes the bounds int, so the 107.8 for audio becomes 107. Each clip has 1.2 *
    // 25 = 30 pictures, of which one in all may be missing; of the sound, each clip may lose 0.05
    // s.
    for (auto const& [kind, least] : {std::pair("v", 2 * 30 - 1), {"a", 2 * 1.15 * 48'000 / 1024}}) {
        // Packets come in file order, so pictures reordered by B-frames would count as steps back
        // too. The one step allowed is the seam between the clips.
        auto const times = FfprobeNumbers(output, "packet=pts", std::string("-select_streams ") + kind);
        size_t stepsBack = 0;
        for (size_t index = 1; index < times.size(); ++index)
            stepsBack += times[index] < times[index - 1];
        EXPECT_EQ(stepsBack, 1U) << kind;
        EXPECT_GE(double(times.size()), least) << kind;
    }
}

TEST(Examples, ReportWhatTheyCannotDecodeOrWrite)
{
    TempDir const directory;
    // This is a copy in the temporary directory because a command below also names it as the
    // output. If that were not refused, only the copy would be overwritten.
    std::string const clip = Quote(directory.Write("in.ts", ReadFile(Clapper("-c:v mpeg2video -c:a mp2"))));
    std::string const radio = Quote(Clapper("-vn -c:a mp2"));
    // /dev/full opens normally and fails on writing, whereas a path in a folder that does not
    // exist fails on opening, so both kinds of failure are met.
    std::pair<std::string, std::string> const cases[] = {
        {RECEIVE + radio + " --snapshot " + Quote(directory.Path("none.jpg")), "no picture was decoded"},
        {RECEIVE + clip + " --snapshot /dev/full", "cannot write /dev/full"},
        {TRANSCODE + clip, "OUT.ts is missing"},
        {TRANSCODE + clip + ' ' + clip, "the same file"},
        {TRANSCODE + clip + ' ' + Quote(directory.Path("no/folder")), "cannot write"},
        {TRANSCODE + radio + " /dev/full", "cannot write /dev/full"},
    };
    for (auto const& [command, complaint] : cases) {
        auto const result = RunCommand(command);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_THAT(result.err, HasSubstr(complaint)) << command;
    }
}

} // namespace
} // namespace Vyr::Test
