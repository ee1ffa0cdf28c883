/*
 * Tests how a picture format is matched to a display and how DisplayAdapter converts pictures and
 * sound for it. GetBestFormatMatch is run over every display format and over a table of awkward
 * inputs. The adapter gets small random pictures through Feed, and the tests look at the raster,
 * pixel format, field order and sound that reach its listeners. Format and field order are changed
 * between pictures, in one test from a different thread than the one that feeds.
 */
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/RandomPicture.h"

#include <vyr/media/display/DisplayAdapter.h>
#include <vyr/media/display/FormatMatch.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace Vyr::Test {
namespace {

using enum DisplayFormat_e;
using enum PictureInfo_t::PixelFormat_e;
using Chroma = PictureInfo_t::ChromaFormat_e;
using Scan = PictureInfo_t::ScanType_e;
using Formats = std::vector<DisplayFormat_e>;

TEST(FormatMatch, EveryFormatPrefersItselfAndThenOnlyRelatedRates)
{
    Formats all;
    for (auto value = uint32_t(End) - 1; value > 0; --value)
        all.push_back(DisplayFormat_e(value));
    for (DisplayFormat_e const format : all) {
        PictureInfo_t const info = GetPictureInfoToMatchDisplay(format);
        Formats supported = all;
        // End serves as a sentinel. With no related candidate left, the function falls back to the
        // first supported entry, which is End, and the loop below stops; each match is erased, so
        // it does stop.
        supported.insert(supported.begin(), End);
        EXPECT_EQ(GetBestFormatMatch(supported, info), format);
        for (DisplayFormat_e match; (match = GetBestFormatMatch(supported, info)) != End;
             std::erase(supported, match)) {
            PictureInfo_t const other = GetPictureInfoToMatchDisplay(match);
            // Rates are compared by cross-multiplication, without rounding. 25/1 and 50/1 give 25
            // and 50 and are related by the factor 2, whereas 30000/1001 and 60/1 give 30000 and
            // 60060 and are not.
            uint64_t const a = info.frameRateNumerator * other.frameRateDenominator;
            uint64_t const b = other.frameRateNumerator * info.frameRateDenominator;
            EXPECT_TRUE(a == b || a == 2 * b || b == 2 * a)
                << GetDisplayFormatString(format) << " on " << GetDisplayFormatString(match);
        }
    }
}

TEST(FormatMatch, TakesTheNextCandidateOrElseTheFirstSupported)
{
    // Where the expected format stands second in the list, a real match was found; where it stands
    // first, the row may show the fallback. A zero denominator must end in the fallback as well,
    // and an empty list gives Unknown.
    struct {
        uint64_t height, numerator, denominator;
        Scan scan;
        Formats supported;
        DisplayFormat_e expected;
    } const cases[] = {
        {1080, 30000, 1001, Scan::Interlaced, {Hd720p2997, Hd1080p2997}, Hd1080p2997},
        {1080, 30000, 1001, Scan::Interlaced, {Hd720p2398, Unknown}, Hd720p2398},
        {1088, 27, 1, Scan::Progressive, {Hd1080i25, Hd720p50}, Hd720p50},
        {1080, 25, 1, Scan::Unknown, {Hd720p60, Hd1080p25}, Hd720p60},
        {1080, 24000, 1001, Scan::Interlaced, {Hd720p60, Hd1080p2398}, Hd720p60},
        {480, 30, 1, Scan::Interlaced, {Hd720p60, Sd480i2997}, Hd720p60},
        {720, 60, 1, Scan::Progressive, {Hd720p25, Hd720p30}, Hd720p25},
        {1080, 120, 1, Scan::Unknown, {Hd720p25, Hd720p30}, Hd720p30},
        {1080, 60, 0, Scan::Progressive, {Hd720p25, Hd1080p60}, Hd720p25},
        {1080, 60, 1, Scan::Progressive, {}, Unknown},
    };
    for (auto const& test : cases) {
        PictureInfo_t info;
        info.height = test.height;
        info.frameRateNumerator = test.numerator;
        info.frameRateDenominator = test.denominator;
        info.scanType = test.scan;
        EXPECT_EQ(GetBestFormatMatch(test.supported, info), test.expected) << &test - cases;
    }
}

void Feed(DisplayAdapter& adapter, unsigned count, PictureInfo_t::PixelFormat_e format = Yuv420p,
          Scan scan = Scan::Progressive)
{
    Picture picture = RandomPicture(64, 36, format);
    picture.GetInfo()->scanType = scan;
    for (uint64_t index = 0; index < count; ++index) {
        // Each picture is made from the one before, so the shifts add up: the third has its luma
        // rotated by 6 bytes.
        picture = Picture(picture, false, true);
        ByteSlice const luma = picture.GetChannel(Picture::LUMA);
        std::rotate(luma.begin(), luma.begin() + 2, luma.end()); // motion tells the fields apart
        // The step is 27'000'000 / 25, one picture at 25 per second on the 27 MHz clock. Every
        // call starts again from 0.
        picture.SetPts(Pcr(index * 1'080'000));
        adapter.PutPicture(picture);
    }
}

TEST(DisplayAdapter, DeliversTheDisplaysRasterInAPixelFormatThatItTakes)
{
    // The first two rows differ in input and rate: NV12 passes unchanged to a display that lists
    // it, but planar input becomes 10-bit 4:2:2. In the rows for Sd576i25, 4:2:0 input leaves as
    // 4:2:2 even though the display names 4:2:0. The last row has no capabilities at all, which
    // must produce both messages checked below.
    struct {
        DisplayCapabilities_t capabilities;
        DisplayFormat_e format;
        PictureInfo_t::PixelFormat_e input, expected;
    } const cases[] = {
        {{{}, {Chroma::Yuv422}, {Nv12}, {10}}, Hd720p25, Nv12, Nv12},
        {{{}, {Chroma::Yuv422}, {Nv12}, {10}}, Hd720p50, Yuv420p, Yuv422p10},
        {{{}, {Chroma::Yuv422, Chroma::Yuv420}, {}, {8, 10}}, Hd720p25, P010, Yuv420p10},
        {{{}, {Chroma::Yuv420}, {Yuv420p}, {8}}, Sd576i25, Yuv420p, Yuv422p},
        {{{}, {Chroma::Yuv420}, {}, {10}}, Sd576i25, Yuv420p, Yuv422p10},
        {{}, Hd720p25, Yuv422p10, Yuv420p},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(&test - cases);
        LogCapture const log;
        Collector<Picture> pictures;
        DisplayAdapter adapter(test.capabilities);
        adapter.SubscribePicture(pictures);
        adapter.SetDisplayFormat(test.format, {});
        Feed(adapter, 3, test.input);
        // Setting the same format again must not configure the rescaler a second time, which the
        // log count of one confirms.
        adapter.SetDisplayFormat(test.format, {});
        adapter.SetTopFieldFirst(true);

        PictureInfo_t expected = GetPictureInfoToMatchDisplay(test.format);
        expected.pixelFormat = {test.expected};
        ASSERT_GE(pictures.Count(), 2U);
        EXPECT_TRUE(ParametersMatch(*pictures[0].GetInfo(), expected)) << GetPictureInfoString(*pictures[0].GetInfo());
        EXPECT_EQ(log.Count("Configure Rescaler: "), 1U);
        EXPECT_EQ(log.Contains("No chroma formats provided."), test.capabilities.chromaFormats.empty());
        EXPECT_EQ(log.Contains("No bit depths provided."), test.capabilities.bitDepths.empty());
    }
}

TEST(DisplayAdapter, AppliesAFieldOrderThatIsSetWhilePicturesFlow)
{
    LogCapture const log;
    // Returns the last luma plane of a fresh adapter whose field order is switched after the first
    // picture. The comparison needs RandomPicture to give the same samples on each call.
    auto const lastLuma = [](bool atFirst, bool later) {
        Collector<Picture> pictures;
        DisplayAdapter adapter({});
        adapter.SubscribePicture(pictures);
        adapter.SetDisplayFormat(Hd720p25, {});
        adapter.SetTopFieldFirst(atFirst);
        Feed(adapter, 1, Yuv420p, Scan::Interlaced);
        adapter.SetTopFieldFirst(later);
        Feed(adapter, 5, Yuv420p, Scan::Interlaced);
        return pictures[pictures.Count() - 1].GetChannel(Picture::LUMA);
    };
    ByteSlice const switched = lastLuma(true, false);
    EXPECT_TRUE(switched == lastLuma(false, false));
    // Without this check the test would also pass if the field order had no effect on the output.
    EXPECT_FALSE(switched == lastLuma(true, true));
}

TEST(DisplayAdapter, ChangesFormatFromAnotherThreadBetweenPictures)
{
    LogCapture const log;
    std::atomic<uint64_t> height = 0;
    DisplayAdapter adapter({});
    adapter.SubscribePicture([&](Picture const& picture) { height = picture.GetHeight(); });
    // Declared after the adapter, the feeder is stopped and joined before the adapter is
    // destroyed.
    std::jthread const feeder([&](std::stop_token const& stop) {
        for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            Feed(adapter, 2);
    });
    // Until a display format is set, pictures keep their own height of 36.
    EXPECT_TRUE(WaitFor([&] { return height == 36; }));
    // Neighbouring formats differ in height, so each wait can end only once the new format has
    // reached the output.
    for (auto const format : {Hd720p25, Sd576i25, Hd720p50}) {
        adapter.SetDisplayFormat(format, PictureScaler::ScalingMode_e::Nearest);
        EXPECT_TRUE(WaitFor([&] { return height == GetPictureInfoToMatchDisplay(format).height; }));
    }
}

TEST(DisplayAdapter, ResamplesEachAudioOutputAndTellsItsIndex)
{
    std::map<uint64_t, uint64_t> sampleCounts;
    // The listener is kept in a variable because the same one is needed again to unsubscribe.
    DisplayAdapter::SoundListener const listener = [&](Sound const& sound, uint64_t index) {
        EXPECT_EQ(sound.GetSampleFrequency(), 48000U);
        EXPECT_EQ(sound.GetChannelCount(), 1U);
        sampleCounts[index] += sound.GetSampleCount();
    };
    auto const second = [](uint32_t rate) {
        return Sound({SoundInfo_t::ChannelConfig_e::Mono, rate}, Pcr(0), {Qen::CSlice<float>::Filled(rate, 0.5F)});
    };
    LogCapture const log;
    DisplayAdapter adapter({});
    adapter.SubscribeSound(listener);
    adapter.PutSound(second(44100), 3);
    adapter.PutSound(second(48000), 7);
    adapter.PutSound(second(48000), 8);
    adapter.UnsubscribeSound(listener);
    adapter.PutSound(second(48000), 0);

    // Index 8 is refused and index 0 comes after the listener has gone, so two entries remain.
    // They are counted before the map is indexed, which could add more.
    EXPECT_EQ(sampleCounts.size(), 2U);
    // Going from 44100 to 48000 Hz may leave a few samples inside the resampler, hence the
    // tolerance; sound that already has the right rate must keep its exact length.
    EXPECT_NEAR(sampleCounts[3], 48000, 100);
    EXPECT_EQ(sampleCounts[7], 48000U);
    EXPECT_TRUE(log.Contains("no audio output 8"));
}

} // namespace
} // namespace Vyr::Test
