/*
 * Runs small pictures through the picture processors and compares what comes out with ffmpeg's
 * result for the same source, with times written out by hand, or with a model of what a stream is
 * owed. Source, Blank and Cadence make the input; Output subscribes to a processor, feeds and
 * drains it, and keeps copies whose samples, times and description the tests check. The pulldown
 * and the frame rate converter also face random streams with losses, copies, late pictures and
 * steps of the clock, drawn from fixed seeds so that a failing trial can be repeated. Times are 90
 * kHz ticks that wrap at Pcr::BASE_RANGE, so expected times are computed unwrapped and brought
 * into range at the end.
 */
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Pictures.h"
#include "support/RandomPicture.h"
#include "support/SteppedStream.h"

#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/generate/PicturePainter.h>
#include <vyr/media/picture/PictureConverter.h>
#include <vyr/media/picture/PictureDeinterlacer.h>
#include <vyr/media/picture/PictureFieldModifier.h>
#include <vyr/media/picture/PictureFrameRateConverter.h>
#include <vyr/media/picture/PictureInterlacer.h>
#include <vyr/media/picture/PicturePulldown32.h>

#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <random>
#include <set>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Scan = PictureInfo_t::ScanType_e;
using Format = PictureInfo_t::PixelFormat_e;
using Mode = PictureScaler::ScalingMode_e;

// Width and height must agree with the 96x64 that Filtered asks of ffmpeg, since Source describes
// the raw bytes with them.
constexpr uint64_t WIDTH = 96;
constexpr uint64_t HEIGHT = 64;
constexpr uint64_t START = 90'000;
// Stands for a picture without a time. It is negative because 0 is a valid time that some cases
// rely on.
constexpr int64_t NONE = -1;

/// Eight pictures that differ in every line, through ffmpeg's filters.
Bytes Filtered(std::string const& filters)
{
    // At 25 a second, 0.32 seconds give the eight pictures. Input and expected output come from
    // separate filter chains over this source, so the comparisons need the noise to be the same in
    // every run. Passthrough keeps ffmpeg from repeating or dropping pictures to even out the
    // rate, which would hide the count that a filter really yields.
    return ReadFile(Ffmpeg("-f lavfi -i testsrc2=s=96x64:r=25:d=0.32,noise=alls=20:allf=t -vf " + filters +
                               " -vsync passthrough -f rawvideo",
                           "yuv"));
}

// The samples are the same whatever the arguments: rate, scan type and field order change just the
// description and the times. A progressive and an interlaced source can therefore be held against
// the same Filtered result.
std::vector<Picture> Source(uint64_t rate, Scan scan, bool topFieldFirst = true)
{
    PictureInfo_t info = DescribePicture(WIDTH, HEIGHT, rate, scan);
    info.fieldOrder = topFieldFirst;
    return PicturesOf(Filtered("null"), info, START);
}

Picture Blank(PictureInfo_t const& info, int64_t pts = START, PicturePainter::Color_e color = {})
{
    // A default Pcr is the invalid one, which Times() reports as NONE again.
    Picture picture = AllocatePicture(info, pts == NONE ? Pcr() : Pcr(static_cast<uint64_t>(pts), 0));
    PicturePainter().FillColor(picture, color);
    return picture;
}

/// Keeps a deep copy of what a processor delivers.
struct Output {
    // The subscription holds this object's address, so an Output must stay where it is while its
    // processor can still deliver.
    explicit Output(PictureProcessor& source) : processor(source) { processor.Subscribe({this, &Output::Keep}); }
    void Keep(Picture const& picture) { pictures.emplace_back(picture, true, true); }

    // Starts from an empty list, so the results are those of this run alone, and drains at the end
    // to get what the processor still holds. Draining also ends the stream, which lets a test send
    // an unrelated one through the same processor next. References taken from `pictures` or Info()
    // don't survive the next call.
    Output& Of(std::vector<Picture> const& input)
    {
        pictures.clear();
        for (Picture const& picture : input)
            processor.PutPicture(picture);
        processor.Drain();
        return *this;
    }

    // Joins the pictures in order of delivery, so one comparison covers their number, their order
    // and every sample.
    Bytes Samples() const
    {
        Bytes samples;
        for (Picture const& picture : pictures)
            Append(samples, SamplesOf(picture));
        return samples;
    }

    std::vector<int64_t> Times() const
    {
        std::vector<int64_t> times;
        for (Picture const& picture : pictures)
            times.push_back(picture.GetPts().IsValid() ? static_cast<int64_t>(picture.GetPts().GetBase()) : NONE);
        return times;
    }

    // Throws when nothing was delivered, so a test fails there instead of reading past the end.
    PictureInfo_t const& Info() const { return *pictures.at(0).GetInfo(); }

    PictureProcessor& processor;
    std::vector<Picture> pictures;
};

// Eight film pictures that last 3, 2, 3, 2 fields and so on: 20 fields, or ten frames once the
// pulldown is applied.
std::vector<Picture> SoftTelecined()
{
    std::vector<Picture> film = Source(30000, Scan::Interlaced);
    for (size_t index = 0; index < film.size(); ++index) {
        film[index].GetInfo()->repeatFirstField = index % 2 == 0;
        // A picture of three fields ends on the parity it began with, so the next begins with the
        // other one: top, bottom, bottom, top, and again from the start.
        film[index].GetInfo()->fieldOrder = index % 4 == 0 || index % 4 == 3;
        // The term (index * 5 + 1) / 2 counts the fields shown before the picture: 0, 3, 5, 8, 10.
        // A field lasts 3003 / 2 ticks, so picture 1 starts 3 * 3003 / 2 = 4504 ticks after START,
        // the half tick dropped.
        film[index].SetPts(Pcr(START + (index * 5 + 1) / 2 * 3003 / 2, 0));
    }
    return film;
}

TEST(PicturePulldown32, MatchesFfmpegsTelecineAndLeavesItsInputAlone)
{
    PicturePulldown32 pulldown;
    Output output(pulldown);
    auto const film = SoftTelecined();
    EXPECT_TRUE(output.Of(film).Samples() == Filtered("telecine=first_field=top:pattern=32"));
    ASSERT_EQ(output.pictures.size(), 10U);
    for (size_t index = 0; index < 10; ++index) {
        // Frames come out evenly spaced although the pictures went in 4504, 3003, 4505 and 3003
        // ticks apart.
        EXPECT_EQ(output.Times()[index], int64_t(START + index * 3003));
        EXPECT_TRUE(output.pictures[index].GetInfo()->fieldOrder);
        EXPECT_FALSE(output.pictures[index].GetInfo()->repeatFirstField);
    }
    // The processor has to clear the repeat flag and set the order on its output without writing
    // to the description of the pictures it was given.
    EXPECT_TRUE(film[0].GetInfo()->repeatFirstField);
    EXPECT_FALSE(film[1].GetInfo()->fieldOrder);
}

/// Each picture a period after the one before, whatever its place in the cadence, from the `first` period on.
std::vector<Picture> Restamped(std::vector<Picture> pictures, uint64_t first)
{
    // With `first` at 4, a second batch carries on where a batch of four from 0 stopped, so the
    // times themselves give no reason for a break.
    for (size_t index = 0; index < pictures.size(); ++index)
        pictures[index].SetPts(Pcr(START + (first + index) * 3003, 0));
    return pictures;
}

TEST(PicturePulldown32, RecoversFromBreaksAndInventsNoTime)
{
    LogCapture log;
    auto film = SoftTelecined();
    {
        PicturePulldown32 pulldown;
        Output output(pulldown);
        // film[2] begins with the bottom field and so can't open a run. film[0] can, and its three
        // fields call for a bottom field next, but film[4] begins with the top one. Four pictures
        // go in and four must come out, whatever the breaks.
        EXPECT_EQ(output.Of(Restamped({film[2], film[0], film[4], film[1]}, 0)).pictures.size(), 4U);
        EXPECT_EQ(log.Count("Only start a new pulldown process with the top field first"), 1U);
        EXPECT_EQ(log.Count("Field does not match expected"), 1U);

        // Bottom field first is what should follow film[0], so the size alone tells that this
        // picture doesn't belong to the run. It must come out as it is, not woven into lines of
        // the larger picture.
        Picture const smaller = Blank(DescribePicture(32, 32, 30000, Scan::Interlaced));
        smaller.GetInfo()->fieldOrder = false;
        EXPECT_EQ(output.Of(Restamped({film[0], smaller}, 4)).pictures.at(1).GetWidth(), 32U);
    }
    // At 60000/1001 a frame lasts 1501.5 ticks. The stamps of the film stay as they were, so they
    // no longer agree with this rate.
    for (Picture& picture : film)
        picture.SetFrameRate(60000, 1001);
    {
        PicturePulldown32 pulldown;
        Output output(pulldown);
        // Pictures of 3, 2 and 3 fields make four frames, at 0, 1501.5, 3003 and 4504.5 ticks from
        // START, the halves dropped. They are counted from the first stamp: film[1] is stamped
        // 94504, yet its first field is shown in the frame at 91501.
        EXPECT_THAT(output.Of({film[0], film[1], film[2]}).Times(), ElementsAre(90000, 91501, 93003, 94504));
    }
    // A run that opens without a time stays without one, even though the two pictures after it are
    // stamped.
    film[0].SetPts(Pcr());
    PicturePulldown32 pulldown;
    Output output(pulldown);
    EXPECT_THAT(output.Of({film[0], film[1], film[2]}).Times(), ElementsAre(NONE, NONE, NONE, NONE));
}

/// Film in the cadence P1 (T 1, R 1), P2 (T 0, R 0), P3 (T 0, R 1), P4 (T 1, R 0), each picture's lines filled
/// with its number. Film rates are stamped picture by picture, the rates that a display shows field by field.
struct Cadence {
    struct Rate_t {
        uint64_t numerator, denominator;
        double frame; ///< The period of the frames shown, in ticks.
        bool isFilm;
    };
    // Five frames show in the time of four film pictures: at 24/1 a picture lasts 3750 ticks and a
    // frame 3750 * 4 / 5 = 3000. For the other rates the stated rate is already that of the
    // frames, so 25/1 gives 3600.
    static constexpr Rate_t RATES[] = {{24000, 1001, 3003, true},  {24, 1, 3000, true},  {25, 1, 3600, false},
                                       {30000, 1001, 3003, false}, {30, 1, 3000, false}, {60000, 1001, 1501.5, false},
                                       {60, 1, 1500, false}};
    // Running sum of the 3, 2, 3 and 2 fields of P1 to P4. With the last two fields a cycle has
    // ten, which is five frames.
    static constexpr int FIELDS_BEFORE[] = {0, 3, 5, 8}; ///< Shown before each picture of the cadence.

    /// The exact time at which the first field of frame `frame` of cycle `cycle` shows.
    double FrameTime(uint64_t cycle, uint64_t frame) const { return origin + double(cycle * 5 + frame) * rate.frame; }

    // Film rates space the pictures evenly, at 5/4 of a frame. The others follow the fields: at
    // 30/1, picture 5 is P2 of cycle 1, so it starts at 5 * 3000 + 3 * 1500 = 19500 ticks from the
    // origin. The result isn't wrapped.
    double PictureTime(uint64_t index) const
    {
        return rate.isFilm ? origin + double(index) * rate.frame * 5 / 4
                           : FrameTime(index / 4, 0) + FIELDS_BEFORE[index % 4] * rate.frame / 2;
    }

    Picture Make(uint64_t index) const
    {
        PictureInfo_t info = DescribePicture(2, 2, 0, Scan::Interlaced);
        std::tie(info.frameRateNumerator, info.frameRateDenominator) = std::pair(rate.numerator, rate.denominator);
        info.fieldOrder = index % 4 == 0 || index % 4 == 3;
        info.repeatFirstField = index % 2 == 0;
        // Rounding comes before the modulo, so a time that rounds up to the full range becomes 0
        // and not a value outside it.
        Picture picture =
            AllocatePicture(info, Pcr(static_cast<uint64_t>(std::llround(PictureTime(index))) % Pcr::BASE_RANGE, 0));
        // One byte per sample holds the number, so it can be read back from any line as long as a
        // stream has no more than 256 pictures; beyond that it is the number modulo 256.
        for (Picture::Channel_e const channel : Picture::CHANNELS)
            std::ranges::fill(picture.GetChannel(channel), static_cast<uint8_t>(index));
        return picture;
    }

    Rate_t rate;
    // Time of the first frame in ticks. Times counted from it may pass Pcr::BASE_RANGE, as the
    // wrap is applied when a picture is stamped or a result compared.
    double origin;
};

TEST(PicturePulldown32, ShowsEveryFrameOfACadenceAtItsTimeWhateverIsLost)
{
    std::mt19937 random(43);
    for (int trial = 0; trial < 300; ++trial) {
        // Half the trials start at most 110,000 ticks before the wrap. The shortest stream, 250
        // frames of 1500 ticks, lasts 375,000, so each of those crosses it.
        Cadence const cadence{Cadence::RATES[random() % std::size(Cadence::RATES)],
                              random() % 2 == 0 ? double(Pcr::BASE_RANGE - 20'000 - random() % 90'000)
                                                : double(random() % 1'000'000)};
        SCOPED_TRACE(testing::Message() << "trial " << trial << " at " << cadence.rate.numerator);
        std::vector<bool> arrived(200);
        // Loses about one picture in 25, which leaves whole cadences between the breaks as well as
        // broken ones.
        for (size_t index = 0; index < arrived.size(); ++index)
            arrived[index] = random() % 100 >= 4;

        PicturePulldown32 pulldown;
        Output output(pulldown);
        LogCapture const log;
        // Puts the pictures directly, without the drain of Output::Of, so the checks below hold
        // for what is out once the last picture is in.
        for (size_t index = 0; index < arrived.size(); ++index)
            if (arrived[index])
                pulldown.PutPicture(cadence.Make(index));

        // The source of a frame's top and bottom lines gives its place in the cadence.
        constexpr std::pair<int, int> FRAMES[] = {{0, 0}, {0, 1}, {1, 2}, {2, 2}, {3, 3}};
        std::vector<bool> shown(arrived.size());
        int64_t lastFrame = -1;
        int64_t lastTime = NONE;
        for (Picture const& frame : output.pictures) {
            // The picture is 2x2, so luma sample 0 lies in the top line and sample 2 in the bottom
            // one. Each gives the number of the picture that its field came from.
            int const top = frame.GetChannel(Picture::LUMA)[0];
            int const bottom = frame.GetChannel(Picture::LUMA)[2];
            int64_t const time = static_cast<int64_t>(frame.GetPts().GetBase());
            shown[size_t(top)] = shown[size_t(bottom)] = true;
            if (lastTime != NONE) {
                // A plain comparison would fail at the wrap, where a later time has the smaller
                // value.
                ASSERT_TRUE(frame.GetPts().IsLaterThan(Pcr(uint64_t(lastTime), 0))) << "back at " << time;
            }
            // The bottom picture is placed relative to the cycle of the top one. Top 5 with bottom
            // 6 gives {1, 2}, the third frame. Top 5 with bottom 10 gives {1, 6} and is no frame
            // of the cadence, though 10 % 4 is 2 as well.
            auto const* const place = std::ranges::find(FRAMES, std::pair(top % 4, bottom - top + top % 4));
            uint64_t const cycle = uint64_t(top / 4);
            // A picture that breaks a run opens none, so a cadence is whole after a P4 that came.
            bool const isWhole =
                place != std::end(FRAMES) && (cycle == 0 || arrived[cycle * 4 - 1]) &&
                std::all_of(arrived.begin() + cycle * 4, arrived.begin() + cycle * 4 + 4, [](bool is) { return is; });
            // The place is the frame's position within its cycle of five. Frames outside a whole
            // cadence get -2, so that neither they nor the frame after them count as consecutive:
            // -2 + 1 is no index of a frame.
            int64_t const frameIndex = isWhole ? int64_t(cycle) * 5 + (place - FRAMES) : -2;
            if (isWhole) {
                // The exact time is a fraction of a tick for some rates, hence the tolerance of
                // one tick. Only whole cadences are held to it, as a broken one has no such fixed
                // place for its frames.
                double const due = std::fmod(cadence.FrameTime(cycle, uint64_t(place - FRAMES)), Pcr::BASE_RANGE);
                ASSERT_NEAR(double(time), due, 1.0) << "frame " << frameIndex;
            }
            // Frame 0 equals the starting value of lastFrame plus one, so the time has to be
            // checked too before a step can be taken from it.
            if (isWhole && frameIndex == lastFrame + 1 && lastTime != NONE) {
                // Adding the range first keeps the step positive over the wrap: from 1000 ticks
                // before it to 2000 after it is 3000.
                int64_t const step = (time - lastTime + int64_t{Pcr::BASE_RANGE}) % Pcr::BASE_RANGE;
                ASSERT_NEAR(double(step), cadence.rate.frame, 1.0) << "frame " << frameIndex;
            }
            lastFrame = frameIndex;
            lastTime = time;
        }
        // Holds both ways: a picture that arrived shows in at least one field, and one that was
        // lost shows nowhere.
        EXPECT_EQ(shown, arrived);
    }
}

/// What a pulldown shows of a stream: each frame's time and the pictures its top and bottom lines come from.
std::vector<std::tuple<int64_t, int, int>> Shown(std::vector<Picture> const& input)
{
    PicturePulldown32 pulldown;
    Output output(pulldown);
    output.Of(input);
    std::vector<std::tuple<int64_t, int, int>> shown;
    for (Picture const& frame : output.pictures)
        shown.emplace_back(frame.GetPts().GetBase(), frame.GetChannel(Picture::LUMA)[0],
                           frame.GetChannel(Picture::LUMA)[2]);
    return shown;
}

/// Copies, at once and up to 60 pictures later, pictures up to 20 places late, losses, and steps of the times either
/// way, short and long, change nothing but the loss of the late pictures: a stream that steps back shows what the same
/// stream would without the copies and the late pictures.
TEST(PicturePulldown32, ShowsNothingOfACopyOrALatePictureButItsLoss)
{
    constexpr int TRIALS = 300; // 3,000 by hand
    std::mt19937 random(44);
    for (int trial = 0; trial < TRIALS; ++trial) {
        Cadence const cadence{Cadence::RATES[random() % std::size(Cadence::RATES)],
                              random() % 2 == 0 ? double(Pcr::BASE_RANGE - 20'000 - random() % 90'000)
                                                : double(random() % 1'000'000)};
        SCOPED_TRACE(testing::Message() << "trial " << trial << " at " << cadence.rate.numerator);
        // Times go in as fractions of a tick multiplied by EXT_RANGE and are divided by it again
        // below, so the impairments work on exact times and rounding happens once, at the stamp.
        auto const timeOf = [&](uint64_t index) { return cadence.PictureTime(index) * Pcr::EXT_RANGE; };
        std::vector<Arrival_t> const arrivals = ArriveImpaired(200, random, timeOf);
        auto const picturesOf = [&](std::vector<Arrival_t> const& stream) {
            std::vector<Picture> pictures;
            for (Arrival_t const& arrival : stream) {
                // Make gives the content and flags of the picture that arrives; its stamp is then
                // replaced, because a step may have moved the time away from where the cadence
                // puts it.
                pictures.push_back(cadence.Make(arrival.piece));
                auto const base = static_cast<uint64_t>(std::llround(arrival.pts / Pcr::EXT_RANGE));
                pictures.back().SetPts(Pcr(base % Pcr::BASE_RANGE, 0));
            }
            return pictures;
        };
        LogCapture const log;
        auto const shown = Shown(picturesOf(arrivals));
        // The same stream without the arrivals that must leave no trace. Both go through the same
        // code, so this shows that copies and late pictures have no effect, while the check on
        // `fields` shows that the owed pictures aren't lost in both.
        auto const owed = Shown(picturesOf(Owed(arrivals)));
        // Passing both ends makes a missing or surplus frame at the end count as a difference.
        auto const differ = std::mismatch(shown.begin(), shown.end(), owed.begin(), owed.end());
        ASSERT_TRUE(differ.first == shown.end() && differ.second == owed.end())
            << "frame " << differ.first - shown.begin() << " of " << shown.size() << " is "
            << (differ.first != shown.end() ? testing::PrintToString(*differ.first) : "missing") << ", owed "
            << (differ.second != owed.end() ? testing::PrintToString(*differ.second) : "nothing");
        // And every owed picture shows, in one field at least, whichever way the stream stepped.
        std::set<int> fields;
        for (auto const& [time, top, bottom] : shown)
            fields.insert({top, bottom});
        // The modulo matches the single byte in which Make stores the number.
        for (Arrival_t const& arrival : Owed(arrivals))
            ASSERT_TRUE(fields.contains(int(arrival.piece % 256))) << "picture " << arrival.piece;
    }
}

TEST(PictureInterlacer, MatchesFfmpegsInterleavingAtHalfTheRate)
{
    // Half of 25 isn't whole, so the denominator doubles and the rate becomes 25/2.
    for (auto const& [rate, numerator, denominator] : {std::tuple(50U, 25U, 1U), {25U, 25U, 2U}}) {
        PictureInterlacer interlacer;
        Output output(interlacer);
        // The input is marked bottom field first to show that the result is marked top first
        // whatever the source says.
        EXPECT_TRUE(output.Of(Source(rate, Scan::Progressive, false)).Samples() ==
                    Filtered("tinterlace=interleave_top"));
        // Two pictures make one, so the second comes two input periods after the first: 3600 ticks
        // at 50 a second.
        EXPECT_EQ(output.Times().at(1), int64_t(START + 2 * 90'000 / rate));
        // Refers into output.pictures, so it has to be read before the next Of clears them.
        PictureInfo_t const& info = output.Info();
        EXPECT_EQ(std::tuple(info.frameRateNumerator, info.frameRateDenominator, info.scanType, info.fieldOrder),
                  std::tuple(numerator, denominator, Scan::Interlaced, true));
        // Pictures of unknown scan type yield nothing, while interlaced ones pass through, all
        // eight of them.
        EXPECT_TRUE(output.Of(Source(rate, Scan::Unknown)).pictures.empty());
        EXPECT_EQ(output.Of(Source(rate, Scan::Interlaced)).pictures.size(), 8U);
    }
}

TEST(PictureFieldModifier, MatchesFfmpegsPhaseShiftAndSetsTheOrder)
{
    for (bool const topFirst : {true, false}) {
        PictureFieldModifier modifier;
        modifier.ConfigureOutput(topFirst);
        Output output(modifier);
        // To turn the order round, a picture takes one field from the picture before it. The first
        // has none before it, so eight pictures give seven, and ffmpeg's first is trimmed to
        // match.
        EXPECT_TRUE(output.Of(Source(25, Scan::Interlaced, !topFirst)).Samples() ==
                    Filtered(topFirst ? "phase=b,trim=start_frame=1" : "phase=t,trim=start_frame=1"));
        EXPECT_EQ(output.Info().fieldOrder, topFirst);
        // The first result carries the time of the second picture, which completes it, one period
        // of 3600 ticks after START.
        EXPECT_EQ(output.Times().front(), int64_t{START + 3600});

        // Two equal pictures give one, and fields taken from both must add up to the same picture.
        // This covers samples of two bytes and a chroma of full height.
        Picture const deeper = Blank(DescribePicture(WIDTH, HEIGHT, 25, Scan::Interlaced, Format::Yuv422p10));
        deeper.GetInfo()->fieldOrder = !topFirst;
        EXPECT_TRUE(output.Of({deeper, deeper}).Samples() == SamplesOf(deeper));
        // Pictures that already have the wanted order pass unchanged, the first included.
        EXPECT_TRUE(output.Of(Source(25, Scan::Interlaced, topFirst)).Samples() == Filtered("null"));
    }
}

TEST(PictureFrameRateConverter, FollowsItsGrid)
{
    constexpr int64_t WRAP = Pcr::BASE_RANGE;
    // In "repeats" a picture covers the 3600 ticks from its stamp, and output instants lie 1800
    // apart, so each picture shows twice. Whether a picture behind the last is late or opens a new
    // timeline depends on what follows it: after 90100 and 100, a picture at 3700 confirms the
    // step back and both show, but one at 97300 carries on the old grid and the picture at 100 is
    // dropped.
    struct {
        char const* name;
        uint64_t from, to;
        std::vector<int64_t> input, output;
    } const cases[] = {
        {"repeats", 25, 50, {3600, 7200}, {3600, 5400, 7200, 9000}},
        {"drops", 50, 25, {1800, 3600, 5400, 7200}, {1800, 5400}},
        {"has no rounding drift", 25, 60000, {100, 3700}, {100, 1601, 3103, 4604, 6106}},
        {"fills a short gap", 25, 50, {100, 7300}, {100, 1900, 3700, 5500, 7300, 9100}},
        {"fills a gap of four pictures of fractional length",
         24000,
         25,
         {0, 3754, 18769},
         {0, 3600, 7200, 10800, 14400, 18000, 21600}},
        {"keeps its grid through a gap under a second",
         25,
         50,
         {100, 14501},
         {100, 1900, 3700, 5500, 7300, 9100, 10900, 12700, 14500, 16300, 18100}},
        {"keeps its grid for a stamp a tick late", 30, 24, {0, 3000, 15001}, {0, 3750, 7500, 11250, 15000}},
        {"restarts after a gap of more than a second", 50, 25, {100, 93701}, {100, 93701}},
        {"restarts after a step back of a second", 25, 50, {90100, 100, 3700}, {90100, 91900, 100, 1900, 3700, 5500}},
        {"restarts after a step back within what it has shown",
         25,
         50,
         {100, 3700, 7300, 10900, 5500, 9100},
         {100, 1900, 3700, 5500, 7300, 9100, 10900, 12700, 5500, 7300, 9100, 10900}},
        {"restarts after a step back to before what it has shown",
         25,
         50,
         {36100, 39700, 100, 3700},
         {36100, 37900, 39700, 41500, 100, 1900, 3700, 5500}},
        {"drops a late picture", 25, 50, {3700, 100, 7300}, {3700, 5500, 7300, 9100}},
        {"drops a copy more than a second behind",
         25,
         50,
         {90100, 93700, 100, 97300},
         {90100, 91900, 93700, 95500, 97300, 99100}},
        {"waits for a time, then counts on", 25, 50, {NONE, 100, NONE}, {100, 1900, 3700, 5500}},
        {"takes 0 for a time", 25, 50, {0, 3600}, {0, 1800, 3600, 5400}},
        {"takes 0 for a time across the wrap",
         25,
         50,
         {WRAP - 3600, 0, 3600},
         {WRAP - 3600, WRAP - 1800, 0, 1800, 3600, 5400}},
        {"wraps", 25, 50, {WRAP - 2000, 1600}, {WRAP - 2000, WRAP - 200, 1600, 3400}},
        {"takes an unknown rate for 24", 0, 50, {NONE, 100}, {100, 1900, 3700}},
        {"passes its own rate", 25, 25, {NONE, 7}, {NONE, 7}},
        {"needs a rate", 25, 0, {100}, {}},
    };
    for (auto const& test : cases) {
        PictureFrameRateConverter converter;
        // Rates above 1000 are those over 1001. For 60000 the instants are 1501.5 ticks apart and
        // cut to whole ticks one by one from the origin: 1601, 3103, 4604 after 100. Adding a
        // rounded step each time would drift.
        converter.ConfigureOutput(test.to, test.to > 1000 ? 1001 : 1);
        std::vector<Picture> input;
        for (int64_t const pts : test.input)
            input.push_back(Blank(DescribePicture(2, 2, test.from), pts));
        Output output(converter);
        EXPECT_EQ(output.Of(input).Times(), test.output) << test.name;
        // The new rate belongs on the output alone; the caller's picture keeps its own.
        EXPECT_EQ(input[0].GetInfo()->frameRateNumerator, test.from);
        // Info() throws without a picture, as in the case where no output rate is set.
        if (!test.output.empty()) {
            EXPECT_EQ(output.Info().frameRateNumerator, test.to);
        }
    }
}

/// Times of a stream at a rate, in whole ticks and unwrapped, with every impairment of ArriveImpaired, and at times a
/// stamp a tick late.
std::vector<Arrival_t> ImpairedTimes(uint64_t numerator, uint64_t denominator, std::mt19937& random)
{
    // Near the wrap of the clock every other time.
    int64_t const origin =
        random() % 2 == 0 ? int64_t{Pcr::BASE_RANGE} - 90'000 * (random() % 20) : random() % 1'000'000;
    // Length of a picture in units of which EXT_RANGE make a tick, so fractional periods such as
    // 3753.75 ticks aren't rounded before the times are laid out.
    double const length = double(denominator * Pcr::CLOCK_FREQUENCY) / double(numerator);
    std::vector<Arrival_t> arrivals = ArriveImpaired(length, 400, random);
    // Pictures 1, 98, 195 and so on are a tick late, copies of them too, since the choice goes by
    // the piece. Such a stamp must not move the grid.
    for (Arrival_t& arrival : arrivals)
        arrival.pts = double(origin + std::llround(arrival.pts / Pcr::EXT_RANGE) + (arrival.piece % 97 == 1));
    return arrivals;
}

/// What a fixed-rate consumer is owed, by the rule alone: a grid from the first picture, on through gaps up to a
/// second, each instant showing the latest picture that began at or before it; anew after a longer gap or a step back.
/// A copy or a late picture comes too late for any instant.
std::vector<std::pair<int64_t, size_t>> ModelOfTheGrid(std::vector<Arrival_t> const& times, uint64_t inNumerator,
                                                       uint64_t inDenominator, uint64_t outNumerator,
                                                       uint64_t outDenominator)
{
    std::vector<std::pair<int64_t, size_t>> shown; // instant, index of the picture
    int64_t origin = 0;
    int64_t last = 0;
    uint64_t count = 0;
    std::optional<size_t> previous;
    for (size_t index = 0; index < times.size(); ++index) {
        // Copies and late pictures are passed over before `last` and `previous` are set, so they
        // can neither fill an instant nor look like a step back.
        if (!times[index].isOwed)
            continue;
        auto const pts = int64_t(times[index].pts);
        // Whole ticks that a picture lasts. The limit of a second is measured from the end of the
        // last picture: at 25/1, stamps 93,600 apart stay on the grid and 93,601 start a new one.
        int64_t const whole = int64_t(inDenominator * 90'000 / inNumerator);
        if (!previous || pts - last > 90'000 + whole || pts < last) {
            origin = pts;
            count = 0;
            // Without this, a picture from before the break could fill instants of the new grid.
            previous.reset();
        }
        last = pts;
        for (;;) {
            // Each instant is worked out from the count, not from the instant before it, so what
            // is cut off doesn't add up.
            int64_t const instant = origin + int64_t(count * outDenominator * 90'000 / outNumerator);
            // Stops at the first instant on or after the end of the picture, compared by
            // cross-multiplying so that fractional periods stay exact. The test against `pts` must
            // come first, because a negative difference turns into a huge unsigned number and
            // would end the loop in the middle of a gap.
            if (instant >= pts && uint64_t(instant - pts) * inNumerator >= inDenominator * 90'000)
                break;
            // Instants before this picture's start are a gap that the previous one fills. From 25
            // to 50 with stamps 100 and 7300, the first picture shows at 100 and 1900 and again at
            // 3700 and 5500, the second at 7300 and 9100.
            shown.emplace_back(instant, instant < pts && previous ? *previous : index);
            ++count;
        }
        previous = index;
    }
    return shown;
}

int64_t Wrap(int64_t time)
{
    constexpr auto RANGE = int64_t{Pcr::BASE_RANGE};
    // The remainder of a negative time is negative, so the range is added before the second modulo
    // brings the result into 0 to RANGE - 1.
    return (time % RANGE + RANGE) % RANGE;
}

TEST(PictureFrameRateConverter, ShowsWhatTheGridOwesWhateverHappensToItsInput)
{
    constexpr int TRIALS = 300; // 3,000 by hand
    constexpr std::pair<uint64_t, uint64_t> RATES[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                                       {30, 1},       {50, 1}, {60, 1}, {60000, 1001}};
    std::mt19937 random(32);
    for (int trial = 0; trial < TRIALS; ++trial) {
        auto const [inNumerator, inDenominator] = RATES[random() % std::size(RATES)];
        auto const [outNumerator, outDenominator] = RATES[random() % std::size(RATES)];
        // Numerators are unique in the table, so equal ones mean equal rates. The converter then
        // passes pictures as they come, which the model of a grid doesn't describe.
        if (inNumerator == outNumerator)
            continue;
        std::vector<Arrival_t> const times = ImpairedTimes(inNumerator, inDenominator, random);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << inNumerator << "/" << inDenominator << " to "
                                        << outNumerator << "/" << outDenominator);

        PictureFrameRateConverter converter;
        converter.ConfigureOutput(outNumerator, outDenominator);
        PictureInfo_t info = DescribePicture(2, 2);
        info.frameRateNumerator = inNumerator;
        info.frameRateDenominator = inDenominator;
        std::vector<Picture> input;
        // Pictures are told apart by the address of their samples, so `input` has to hold them all
        // until the end, or an address could be used twice. Output can't serve here: its deep
        // copies would have addresses of their own.
        std::map<uint8_t const*, size_t> indexes; // by the picture's samples, which its copies share
        for (Arrival_t const& time : times) {
            input.push_back(Blank(info, Wrap(int64_t(time.pts))));
            indexes[input.back().GetChannel(Picture::LUMA).data()] = input.size() - 1;
        }
        std::vector<std::pair<int64_t, size_t>> shown;
        // Looking up with at() throws if a delivered picture doesn't share its samples with one of
        // the input.
        auto const keep = [&](Picture const& picture) {
            shown.emplace_back(int64_t(picture.GetPts().GetBase()),
                               indexes.at(picture.GetChannel(Picture::LUMA).data()));
        };
        converter.Subscribe(keep);
        for (Picture const& picture : input)
            converter.PutPicture(picture);

        auto model = ModelOfTheGrid(times, inNumerator, inDenominator, outNumerator, outDenominator);
        // Wrapped only now, as the model compares and subtracts its times and needs them to run on
        // past the end of the range.
        for (auto& [instant, index] : model)
            instant = Wrap(instant);
        auto const differ = std::mismatch(shown.begin(), shown.end(), model.begin(), model.end());
        ASSERT_TRUE(differ.first == shown.end() && differ.second == model.end())
            << "output " << differ.first - shown.begin() << " of " << shown.size() << " shows "
            << (differ.first != shown.end() ? testing::PrintToString(*differ.first) : "nothing") << ", owed "
            << (differ.second != model.end() ? testing::PrintToString(*differ.second) : "nothing");
    }
}

TEST(PictureFrameRateConverter, BoundsWhatAbsurdRatesYield)
{
    PictureFrameRateConverter converter;
    Output output(converter);
    // One picture lasts 40,000 seconds, which at 25 a second would come to a million outputs.
    Picture slow = Blank(DescribePicture(2, 2));
    slow.SetFrameRate(1, 40'000);
    // A denominator of 0 is no rate and yields nothing.
    converter.ConfigureOutput(25, 0);
    EXPECT_TRUE(output.Of({slow}).pictures.empty());
    converter.ConfigureOutput(25, 1);
    // The bound is 250 pictures, ten seconds at 25 a second.
    EXPECT_EQ(output.Of({slow}).pictures.size(), 250U);
}

TEST(PictureDeinterlacer, MatchesFfmpegInEitherFieldOrderAndAfterDrain)
{
    auto const deinterlacer = CreatePluginProduct<PictureDeinterlacer>("ffmpeg");
    // One deinterlacer serves both field orders and the untimed picture, so fields left over from
    // an earlier run would show as a difference.
    Output output(*deinterlacer);
    for (bool const topFirst : {true, false}) {
        EXPECT_TRUE(output.Of(Source(25, Scan::Interlaced, topFirst)).Samples() ==
                    Filtered(topFirst ? "bwdif=1:tff" : "bwdif=1:bff"));
        EXPECT_EQ(output.Info(), DescribePicture(WIDTH, HEIGHT, 50));
        // Each of the eight pictures gives two, one per field and 1800 ticks apart, so the last is
        // number 15 counted from 0.
        EXPECT_EQ(output.Times().back(), int64_t{START + 15 * 1800});
    }
    // An odd number of lines leaves the two fields unequal in height. A single picture must still
    // give two, and without a time of its own neither may get one.
    EXPECT_THAT(output.Of({Blank(DescribePicture(18, 17, 25, Scan::Interlaced), NONE)}).Times(),
                ElementsAre(NONE, NONE));
}

TEST(PictureScaler, MatchesFfmpegWithEachFilter)
{
    auto const scaler = CreatePluginProduct<PictureScaler>("ffmpeg");
    Output output(*scaler);
    auto const source = Source(25, Scan::Progressive);
    // Nothing comes out until the scaler has been configured.
    EXPECT_TRUE(output.Of(source).pictures.empty());
    for (auto const& [mode, flag] : {std::pair(Mode::Bicubic, "bicubic"),
                                     {Mode::Bilinear, "bilinear"},
                                     {Mode::Lanczos, "lanczos"},
                                     {Mode::Nearest, "neighbor"}}) {
        scaler->Configure(128, 72, {Format::Yuv422p10}, mode);
        EXPECT_TRUE(output.Of(source).Samples() ==
                    Filtered("scale=128:72:flags=" + std::string(flag) + ",format=yuv422p10"))
            << flag;
    }
    // With the size of the source and no formats listed, pictures keep their format and every
    // sample.
    scaler->Configure(WIDTH, HEIGHT, {}, {});
    EXPECT_TRUE(output.Of(source).Samples() == Filtered("null"));
}

TEST(PictureConverter, BuildsTheChainThatEachPairOfFormatsNeeds)
{
    auto const progressive = [](uint64_t rate) { return DescribePicture(WIDTH, HEIGHT, rate); };
    PictureInfo_t const interlaced = DescribePicture(WIDTH, HEIGHT, 25, Scan::Interlaced);
    // The filters name the chain that each pair needs. Where the scan type alone differs, from 25
    // progressive to 25 interlaced, the samples stay as they are. Bottom field first is turned to
    // top first before deinterlacing, and scaling comes after it, since scaling interlaced lines
    // would mix the two fields.
    struct {
        std::vector<Picture> input;
        PictureInfo_t target;
        char const* filters;
    } const cases[] = {
        {Source(25, Scan::Progressive), progressive(25), "null"},
        {Source(25, Scan::Progressive), progressive(50), "fps=50"},
        {Source(25, Scan::Progressive), interlaced, "null"},
        {Source(50, Scan::Progressive), interlaced, "tinterlace=interleave_top"},
        {Source(25, Scan::Interlaced), interlaced, "null"},
        {Source(25, Scan::Interlaced), progressive(25), "bwdif=0:tff"},
        {Source(25, Scan::Interlaced, false), progressive(50), "phase=b,trim=start_frame=1,bwdif=1:tff"},
        {Source(25, Scan::Interlaced), DescribePicture(64, 48, 50), "bwdif=1:tff,scale=64:48:flags=bicubic"},
        {SoftTelecined(), DescribePicture(WIDTH, HEIGHT, 30000, Scan::Interlaced),
         "telecine=first_field=top:pattern=32"},
    };
    // A single converter goes through all the cases, so each one also checks that the chain of the
    // case before is replaced.
    PictureConverter converter;
    Output output(converter);
    for (auto const& test : cases) {
        converter.ConfigureOutput(test.target, false, Mode::Bicubic);
        EXPECT_TRUE(output.Of(test.input).Samples() == Filtered(test.filters)) << &test - cases;
        // Comparing the whole description catches what the samples can't show, such as an
        // interlaced target that left them unchanged.
        EXPECT_EQ(output.Info(), test.target) << &test - cases;
    }
}

TEST(PictureConverter, KeepsAColourFromEveryPixelFormatToEveryOther)
{
    PictureConverter converter;
    Output output(converter);
    // The painter's values are those of the limited range.
    std::vector const formats{Format::Yuv420p, Format::Yuv420p10, Format::Yuv422p, Format::Yuv422p10,
                              Format::Yuv444p, Format::Nv12,      Format::P010,    Format::Nv16,
                              Format::Nv20,    Format::Yuyv422,   Format::Y210,    Format::Rgb24};
    auto const red = PicturePainter::Color_e::Red;
    for (Format const to : formats) {
        // Size, scan type and rate differ from the input as well, so the colour has to survive
        // deinterlacing and scaling besides the change of format.
        PictureInfo_t const target = DescribePicture(48, 20, 50, Scan::Progressive, to);
        converter.ConfigureOutput(target, false, {});
        Bytes const expected = SamplesOf(Blank(target, START, red));
        size_t const sampleSize = GetPictureBitDepth(to) > 8 ? 2 : 1;
        for (Format const from : formats) {
            // One interlaced picture gives two progressive ones, of which the second is compared.
            output.Of({Blank(DescribePicture(32, 32, 25, Scan::Interlaced, from), START, red)});
            Bytes const actual = SamplesOf(output.pictures.at(1));
            ASSERT_EQ(actual.size(), expected.size());
            for (size_t i = 0; i < actual.size(); i += sampleSize) {
                // Samples of two bytes have the low byte first. Where the ten bits sit at the
                // bottom, a quarter of the value is on the scale of eight bits, 400 becoming 100.
                // The tolerance of 3 leaves room for rounding in the conversions.
                auto const level = [&](Bytes const& b) { return sampleSize == 1 ? b[i] : (b[i] | b[i + 1] << 8) / 4; };
                ASSERT_NEAR(level(actual), level(expected), 3) << int(from) << " to " << int(to) << " at " << i;
            }
        }
    }
}

TEST(PictureConverter, TakesTinyOddAndUnalignedPicturesOfEveryPixelFormat)
{
    PictureConverter converter;
    Output output(converter);
    // Goes by the numeric values, so a pixel format is covered as long as it is declared no later
    // than Rgb24.
    for (int index = 0; index <= int(Format::Rgb24); ++index)
        for (auto const& [width, height] : {std::pair(1U, 1U), {2U, 3U}, {17U, 17U}, {35U, 16U}}) {
            Picture picture = RandomPicture(width, height, Format(index), 1);
            picture.GetInfo()->scanType = Scan::Interlaced;
            picture.SetPts(Pcr(START, 0));
            // The target is odd in both directions too, so chroma that is halved has to be rounded
            // on input and output alike.
            converter.ConfigureOutput(DescribePicture(21, 19, 50, Scan::Progressive, Format(index)), false, {});
            ASSERT_EQ(output.Of({picture}).pictures.size(), 2U) << index << ", " << width;
            EXPECT_TRUE(output.pictures[1].HasPlanes());
            EXPECT_EQ(output.Info().width, 21U);
        }
}

TEST(PictureConverter, PassesWhatItCannotConvertAndLosesNothingAtAChange)
{
    PictureConverter converter;
    Output output(converter);
    LogCapture log;
    auto const source = Source(25, Scan::Interlaced);
    // Without a configured output the converter passes pictures with their description unchanged.
    EXPECT_EQ(output.Of(source).Info(), *source[0].GetInfo());

    converter.ConfigureOutput(DescribePicture(64, 48, 50), false, {});
    // Pictures that can't be converted pass at their own size instead of being dropped, and eight
    // of them give a single message.
    EXPECT_EQ(output.Of(Source(25, Scan::SegmentedFrame)).Info().width, WIDTH);
    EXPECT_EQ(log.Count("Progressive Segmented Frame is not supported."), 1U);
    // The change of format comes right after an interlaced picture. Both of its fields, at 90,000
    // and 91,800, have to be out before the chain is replaced, and ahead of the progressive
    // picture at 93,600.
    EXPECT_THAT(output.Of({source[0], Blank(DescribePicture(32, 32, 50), 93'600)}).Times(),
                ElementsAre(90'000, 91'800, 93'600));

    // With the flag set the source keeps its size, 96x64 and not the 64x48 of the target, while
    // scan type and rate still follow the target.
    converter.ConfigureOutput(DescribePicture(64, 48, 50), true, {});
    EXPECT_EQ(output.Of(source).Info(), DescribePicture(WIDTH, HEIGHT, 50));
}

} // namespace
} // namespace Vyr::Test
