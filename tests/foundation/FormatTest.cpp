/*
 * Checks picture descriptions and display formats against each other. The picture tests cover
 * equality, the lookup between a pixel format and its chroma, bit depth and layout, and the
 * printed line. The display format tests derive a picture from each enum value and build the
 * expected name and size class from that picture, so the separate conversions have to agree.
 */
#include "support/LogCapture.h"

#include <qen/Str.h>
#include <vyr/foundation/format/DisplayFormat.h>

#include <gtest/gtest.h>

#include <set>

namespace Vyr::Test {
namespace {

using Format = PictureInfo_t::PixelFormat_e;
using Chroma = PictureInfo_t::ChromaFormat_e;
using Layout = PictureInfo_t::PixelFormatType_e;

TEST(PictureInfo, EqualityIgnoresFieldFlagsAndAbsentMetadata)
{
    PictureInfo_t a;
    PictureInfo_t b;
    b.fieldOrder = false;
    b.repeatFirstField = true;
    b.masteringDisplay.primaries[2].y = 0.5f;
    b.maxFrameAverageLightLevel = 400;
    EXPECT_TRUE(a == b);

    // The metadata differs from the start but counts only while its flag is set. Both flags are
    // cleared after each round, so the second round shows the effect of the light level alone.
    for (auto const present : {&PictureInfo_t::masteringDisplayPresent, &PictureInfo_t::contentLightLevelPresent}) {
        a.*present = b.*present = true;
        EXPECT_TRUE(a != b);
        a.*present = b.*present = false;
    }
    b.pixelFormat.hardware = true;
    EXPECT_TRUE(a != b);
}

TEST(PictureInfo, PixelFormatsAreFoundByTheirProperties)
{
    // Formats that share chroma, depth and layout cannot be told apart by these, so the lookup
    // returns one of them: Yuvj420p comes back as Yuv420p. Formats that are not keys of this map
    // return unchanged.
    std::map<Format, Format> const others = {{Format::Yuvj420p, Format::Yuv420p},
                                             {Format::Yuvj422p, Format::Yuv422p},
                                             {Format::Yuvj444p, Format::Yuv444p},
                                             {Format::Rgb24, Format::Yuv420p}};
    for (int value = 0; value <= 14; ++value) {
        auto const format = static_cast<Format>(value);
        EXPECT_EQ(GetPicturePixelFormat(GetPictureChroma(format), GetPictureBitDepth(format),
                                        GetPicturePixelFormatType(format)),
                  others.contains(format) ? others.at(format) : format);
    }
    for (auto const unlisted : {Format{-2}, Format::None, Format{15}}) {
        EXPECT_EQ(GetPictureChroma(unlisted), Chroma::Unknown);
        EXPECT_EQ(GetPictureBitDepth(unlisted), 8u);
        EXPECT_EQ(GetPicturePixelFormatType(unlisted), Layout::Planar);
    }

    Format format = Format::Nv12;
    UpdatePicturePixelFormatWithBitDepth(10, format);
    EXPECT_EQ(format, Format::P010);
    UpdatePicturePixelFormatWithChroma(Chroma::Yuv422, format);
    EXPECT_EQ(format, Format::Nv20);
    // The requested chroma is not guaranteed: asking for 4:4:4 here ends in Yuv420p, which is
    // 4:2:0.
    UpdatePicturePixelFormatWithChroma(Chroma::Yuv444, format);
    EXPECT_EQ(format, Format::Yuv420p);
}

TEST(PictureInfo, PrintsAsOneLine)
{
    PictureInfo_t info = GetPictureInfoToMatchDisplay(DisplayFormat_e::Hd1080i25);
    info.transferCharacteristic = PictureInfo_t::TransChars_e::Bt709;
    EXPECT_EQ(GetPictureInfoString(info),
              "1920x1080I sw_yuv420p 4:2:0 25.00fps 16:9aspect 8bit Mastering n Cll n TC-BT709 ");

    info = GetPictureInfoToMatchDisplay(DisplayFormat_e::Uhd2160p5994);
    info.pixelFormat = {Format::Y210, true};
    info.masteringDisplayPresent = true;
    info.transferCharacteristic = PictureInfo_t::TransChars_e::AribB67;
    EXPECT_EQ(GetPictureInfoString(info),
              "3840x2160P hw_y210 4:2:2 59.94fps 16:9aspect 10bit Mastering y Cll n TC-B67 ");

    info = {};
    // A value without a name leaves out the whole TC part, unlike the pixel format and chroma,
    // which print question marks.
    info.transferCharacteristic = PictureInfo_t::TransChars_e{19};
    EXPECT_EQ(GetPictureInfoString(info), "0x0? sw_? ?:?:? 0.00fps 0:1aspect 8bit Mastering n Cll n ");
}

TEST(DisplayFormat, NamePictureAndClassAgree)
{
    char const* const scans[] = {"?", "p", "PsF", "i"};
    std::set<std::string> names;
    for (uint32_t value = 1; value <= 34; ++value) {
        DisplayFormat_e const format{value};
        PictureInfo_t const info = GetPictureInfoToMatchDisplay(format);
        // Multiplying by 1.0 avoids integer division, which would cut 59.94 to 59. Four
        // significant digits print 59.94 in full and 25 without decimals.
        std::string const name =
            Qen::Str::Format("%lux%lu%s %.4gfps", info.width, info.height, scans[static_cast<int>(info.scanType)],
                             1.0 * info.frameRateNumerator / info.frameRateDenominator);
        EXPECT_EQ(GetDisplayFormatString(format), name);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(IsSd(format), info.height < 720) << name;
        EXPECT_EQ(IsHd(format), info.height == 720 || info.height == 1080) << name;
        EXPECT_EQ(IsUhd(format), info.height == 2160) << name;
    }
    // The loop would also pass if name and picture were wrong together, so one value is pinned to
    // a literal.
    EXPECT_EQ(GetDisplayFormatString(DisplayFormat_e{23}), "1920x1080PsF 24fps");
}

TEST(DisplayFormat, ValuesWithoutARaster)
{
    LogCapture log;
    // Unknown and End have a frame rate with a zero denominator, so a caller must check before
    // dividing by it.
    for (auto const format : {DisplayFormat_e::Unknown, DisplayFormat_e::End}) {
        EXPECT_EQ(GetDisplayFormatString(format), "Format Unknown");
        EXPECT_EQ(GetPictureInfoToMatchDisplay(format).frameRateDenominator, 0u);
        EXPECT_FALSE(IsSd(format) || IsHd(format) || IsUhd(format));
    }
    EXPECT_EQ(GetDisplayFormatString(DisplayFormat_e{36}), "Display Format Unknown");
    EXPECT_EQ(GetPictureInfoToMatchDisplay(DisplayFormat_e{36}).frameRateDenominator, 1u);
    EXPECT_EQ(log.Count("Invalid display type conversion requested."), 2u);
}

} // namespace
} // namespace Vyr::Test
