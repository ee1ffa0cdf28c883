/*
 * Checks the value rules of Sound and Picture on small hand-made objects: what is shared and what
 * is copied, how times and plane sizes are derived, and which writes are refused. MakeSound and
 * MakePicture build the inputs, and the tests then read samples or bytes back through GetChannel.
 * No codec takes part, so the expected values can be worked out by hand.
 */
#include "support/LogCapture.h"

#include <vyr/media/picture/Picture.h>
#include <vyr/media/sound/Sound.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Format = PictureInfo_t::PixelFormat_e;
using Layout = SoundInfo_t::ChannelConfig_e;

// Puts the same samples into every channel, at 48 kHz. Without a pts the sound has no valid time.
Sound MakeSound(Layout layout, std::vector<float> const& samples, Pcr pts = {})
{
    Sound sound(samples.size(), {layout, 48000}, pts);
    for (unsigned channel = 0; channel < sound.GetChannelCount(); ++channel)
        std::ranges::copy(samples, sound.GetChannel(channel).begin());
    return sound;
}

TEST(SoundModel, ASliceSharesTheSamplesAndHasTheTimeOfItsFirst)
{
    Sound const sound = MakeSound(Layout::Stereo, std::vector<float>(500), Pcr(Pcr::MAX_VALUE));
    Sound const clone = sound.Clone();
    // 480 samples are 10 ms, or 270,000 ticks of 27 MHz. Added to the highest value, they wrap to
    // 269,999. Of the 100 samples asked for, just the 20 up to the end remain.
    Sound const slice = sound.Slice(480, 100);
    EXPECT_EQ(slice.GetSampleCount(), 20U);
    EXPECT_EQ(slice.GetPts(), Pcr(269'999));
    // Constness of a Sound does not extend to its samples: the write through the slice shows in
    // the original but not in the clone.
    slice.GetChannel(1)[0] = 1;
    EXPECT_EQ(sound.GetChannel(1)[480], 1);
    EXPECT_EQ(clone.GetChannel(1)[480], 0);

    EXPECT_FALSE(MakeSound(Layout::Mono, {1, 2}).Slice(1, 1).GetPts().IsValid());
    // With a rate of 0 no time can be worked out for a later sample, so the slice has none.
    EXPECT_FALSE(Sound(2, {Layout::Mono, 0}, Pcr(5)).Slice(1, 1).GetPts().IsValid());
}

TEST(SoundModel, WritesOnlyRunsThatFit)
{
    Sound target = MakeSound(Layout::Stereo, {9, 9, 9});
    Sound const source = MakeSound(Layout::Stereo, {1, 2});
    EXPECT_FALSE(target.CopyFrom(MakeSound(Layout::Mono, {1, 2}), 1, 0, 0));
    EXPECT_FALSE(target.CopyFrom(source, 2, 1, 0));
    // The offset plus 2 overflows to 1, so a bounds check that simply adds them would let this
    // through.
    EXPECT_FALSE(target.CopyFrom(source, 2, 0, UINT64_MAX));
    EXPECT_FALSE(target.CopyChannel(source, 1, 0, 0, 2, 0));
    EXPECT_FALSE(target.FillSilence(0, 2, 2));
    EXPECT_THAT(target.GetChannel(0), ElementsAre(9, 9, 9));

    // Puts 1, 2 behind the first sample, giving 9, 1, 2. Silencing the first sample of channel 1
    // then gives 0, 1, 2.
    EXPECT_TRUE(target.CopyFrom(source, 2, 0, 1));
    EXPECT_TRUE(target.FillSilence(1, 1, 0));
    EXPECT_THAT(target.GetChannel(1), ElementsAre(0, 1, 2));
}

TEST(SoundModel, LimitsToFullScale)
{
    Sound sound = MakeSound(Layout::Mono, {1.5F, -2, 0.5F, NAN});
    // The result tells whether a sample was changed. NaN is left alone and does not count, so the
    // second call returns false.
    EXPECT_TRUE(sound.LimitSoundValue());
    EXPECT_THAT(sound.GetChannel(0), ElementsAre(1, -1, 0.5F, testing::IsNan()));
    EXPECT_FALSE(sound.LimitSoundValue());
}

TEST(SoundModel, AnUnknownLayoutHasNoChannels)
{
    LogCapture const log;
    SoundInfo_t const unknown{static_cast<Layout>(12), 44100};
    EXPECT_TRUE(Sound(8, unknown, {}).GetChannel(0).empty());
    EXPECT_TRUE(log.Contains("SoundInfo_t: Invalid channel configuration: 12"));
    // The name of the layout is empty, but the space before it stays.
    EXPECT_EQ(GetSoundInfoString(unknown), "44100Hz ");
    EXPECT_EQ(GetSoundInfoString({Layout::Front3Rear2, 48000}), "48000Hz 3/2");
}

Picture MakePicture(PictureInfo_t::PixelFormat_t format, uint64_t width, uint64_t height, unsigned char value = 0)
{
    auto const info = std::make_shared<PictureInfo_t>();
    info->width = width;
    info->height = height;
    info->pixelFormat = format;
    Picture const picture(info, {}, true);
    for (Picture::Channel_e const channel : Picture::CHANNELS)
        std::ranges::fill(picture.GetChannel(channel), value);
    return picture;
}

TEST(PictureModel, PlanesFollowThePixelFormat)
{
    struct Case_t {
        PictureInfo_t::PixelFormat_t format;
        std::array<size_t, 3> bytes;
    };
    // At 9 by 5 pixels, halved chroma sizes round down: planar 4:2:0 has 4 by 2 samples. An
    // interleaved chroma row is as long as a luma row, 9 samples and not 8. Ten-bit formats take
    // two bytes per sample, so Yuv422p10 has chroma rows of 4 * 2 = 8 bytes.
    for (auto const& [format, bytes] : std::vector<Case_t>{{{Format::Yuv420p}, {9 * 5, 4 * 2, 4 * 2}},
                                                           {{Format::Yuv422p10}, {18 * 5, 8 * 5, 8 * 5}},
                                                           {{Format::Yuvj444p}, {9 * 5, 9 * 5, 9 * 5}},
                                                           {{Format::P010}, {18 * 5, 18 * 2, 0}},
                                                           {{Format::Nv16}, {9 * 5, 9 * 5, 0}},
                                                           {{Format::Y210}, {36 * 5, 0, 0}},
                                                           {{Format::Rgb24}, {27 * 5, 0, 0}},
                                                           {{Format::None}, {}},
                                                           {{Format::Nv12, true}, {}}}) {
        Picture const picture = MakePicture(format, 9, 5);
        for (Picture::Channel_e const channel : Picture::CHANNELS)
            EXPECT_EQ(picture.GetChannel(channel).size(), bytes[channel]) << static_cast<int>(format.format);
        EXPECT_EQ(picture.HasPlanes(), bytes[0] != 0);
    }
}

TEST(PictureModel, CopiesAFieldOnlyBetweenPicturesOfOneFormat)
{
    Picture target = MakePicture({Format::Yuv420p}, 2, 4);
    // Copied before the changes so that the end of the test can show that it shares neither
    // samples nor info with the target.
    Picture const untouched(target, true, true);
    // The first three copies must do nothing: the height differs, the pixel format differs, and
    // the third source is built with false as its last argument.
    Picture::CopyField(MakePicture({Format::Yuv420p}, 2, 2, 7), target, 0);
    Picture::CopyField(MakePicture({Format::Nv12}, 2, 4, 7), target, 0);
    Picture::CopyField(Picture(target.GetInfo(), {}, false), target, 0);
    // Field 1 is the odd rows. With two pixels to a luma row, rows 1 and 3 turn to 1, and of the
    // two one-pixel chroma rows just the second.
    Picture::CopyField(MakePicture({Format::Yuv420p}, 2, 4, 1), target, 1);
    EXPECT_THAT(target.GetChannel(Picture::LUMA), ElementsAre(0, 0, 1, 1, 0, 0, 1, 1));
    EXPECT_THAT(target.GetChannel(Picture::CR), ElementsAre(0, 1));

    target.SetFrameRate(50, 1);
    EXPECT_THAT(untouched.GetChannel(Picture::CR), ElementsAre(0, 0));
    EXPECT_EQ(untouched.GetInfo()->frameRateNumerator, 0U);
}

} // namespace
} // namespace Vyr::Test
