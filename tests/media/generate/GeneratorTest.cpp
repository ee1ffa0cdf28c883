/*
 * Checks painted pictures byte by byte and the generators by the times and contents of what they
 * deliver. PicturePainter fills pictures of 2 by 2 samples, small enough to write out in hex,
 * while PictureGenerator and SyncPatGenerator run after Start and hand their output to a
 * subscriber, for which the tests wait.
 */
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Pictures.h"

#include <vyr/media/generate/PictureGenerator.h>
#include <vyr/media/generate/PicturePainter.h>
#include <vyr/media/generate/SyncPatGenerator.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using Format = PictureInfo_t::PixelFormat_e;
using Color = PicturePainter::Color_e;
constexpr auto PROGRESSIVE = PictureInfo_t::ScanType_e::Progressive;

TEST(PicturePainter, PutsEachSampleInItsPlace)
{
    // Samples of 10 bits lie in the low bits, little-endian: black luma is 64, written 4000.
    // Packed formats run Y, U, Y, V, and a colour without a name leaves zeros.
    std::tuple<Format, Color, char const*> const cases[] = {
        {Format::Yuv420p, Color::Yellow, "d2d2d2d2 10 92"},
        {Format::Yuv420p10, Color::Black, "4000400040004000 0002 0002"},
        {Format::Nv16, Color::Blue, "29292929 f06ef06e"},
        {Format::Yuyv422, Color::Black, "10801080 10801080"},
        {Format::Y210, Color::Red, "480168014801c003 480168014801c003"},
        {Format::Rgb24, Color::Cyan, "00ffff00ffff 00ffff00ffff"},
        {Format::Yuv420p, Color{9}, "00000000 00 00"},
    };
    for (auto const& [format, color, samples] : cases) {
        Picture picture = AllocatePicture(DescribePicture(2, 2, 25, PROGRESSIVE, format));
        PicturePainter().FillColor(picture, color);
        EXPECT_EQ(SamplesOf(picture), FromHex(samples)) << samples;
    }
}

TEST(PicturePainter, PaintsTheSameNoiseInEveryPlaneAtEveryCall)
{
    // MT19937 begins with 0xD091BB5C, 0x22AE9EF6, 0xE7E1FAEE, 0xD5C31F79.
    PicturePainter painter;
    // Each sample takes the low bits of one random number: 0xD091BB5C gives 5c in 8 bits and 0x35c
    // in 10, written 5c03. Chroma planes start over with the first number, as does the second call
    // on the same painter.
    for (auto const& [format, samples] :
         {std::pair(Format::Yuv420p, "5cf6ee79 5c 5c"), {Format::Yuv420p10, "5c03f602ee027903 5c03 5c03"}}) {
        Picture picture = AllocatePicture(DescribePicture(2, 2, 25, PROGRESSIVE, format));
        painter.FillNoise(picture);
        EXPECT_EQ(SamplesOf(picture), FromHex(samples));
    }
}

TEST(PictureGenerator, StampsNewPicturesUpToItsLimit)
{
    Collector<Picture> pictures;
    {
        PictureGenerator generator(std::make_shared<PictureInfo_t>(DescribePicture(4, 4, 60000)), 3);
        generator.Subscribe([&](Picture& picture) { pictures.Put(picture); });
        generator.Start();
        ASSERT_TRUE(pictures.WaitForCount(3));
        // A second Start must add nothing once the limit is reached. The generator is destroyed
        // before the count is checked, so no late picture can slip in.
        generator.Start();
    }
    ASSERT_EQ(pictures.Count(), 3U);
    // A picture lasts 1501.5 ticks. Times are derived from the index and rounded down, giving 1501
    // and 3003; adding up rounded steps would give 3002.
    EXPECT_EQ(pictures[1].GetPts(), Pcr(1501, 0));
    EXPECT_EQ(pictures[2].GetPts(), Pcr(3003, 0));
    EXPECT_NE(pictures[0].GetChannel(Picture::LUMA).data(), pictures[1].GetChannel(Picture::LUMA).data());

    LogCapture log;
    PictureGenerator rateless(std::make_shared<PictureInfo_t>(DescribePicture(4, 4, 0)), 0);
    rateless.Start();
    EXPECT_TRUE(WaitFor([&] { return log.Contains("Invalid frame rate"); }));
}

TEST(SyncPatGenerator, FlashesAndBeepsTogetherEachSecondAcrossAPause)
{
    Collector<std::pair<Picture, Sound>> frames;
    auto const info = std::make_shared<PictureInfo_t>(DescribePicture(4, 4, 30000, PROGRESSIVE, Format::Y210));
    SyncPatGenerator generator(info);
    EXPECT_EQ(info->pixelFormat.format, Format::Yuv420p);
    generator.Subscribe([&](Picture const& picture, Sound const& sound) {
        // Stop is called from the generator's own callback at the 35th and the 70th picture, so it
        // must not wait for that callback to end. The current picture is still collected.
        if (frames.Count() % 35 == 34)
            generator.Stop();
        frames.Put({picture, sound});
    });
    for (size_t const count : {35U, 70U}) {
        generator.Start();
        ASSERT_TRUE(frames.WaitForCount(count));
    }

    uint64_t sampleCount = 0;
    for (size_t index = 0; index < 70; ++index) {
        auto const [picture, sound] = frames[index];
        bool const isFlash = index == 30 || index == 60;
        EXPECT_EQ(picture.GetPts(), Pcr(index * 3003, 0));
        EXPECT_EQ(sound.GetPts(), picture.GetPts());
        EXPECT_EQ(picture.GetChannel(Picture::LUMA)[0], isFlash ? 235 : 16) << index;
        EXPECT_FLOAT_EQ(sound.GetChannel(0)[24 + 6], isFlash ? 1 : 0) << index;
        sampleCount += sound.GetSampleCount();
    }
    // A picture spans 1601.6 samples at 48 kHz. The fractions must carry over, also across the
    // pause: 70 pictures make 112112 samples, not 70 * 1601 = 112070.
    EXPECT_EQ(sampleCount, 70U * 16016 / 10);
}

} // namespace
} // namespace Vyr::Test
