/*
 * Turns coded H.264 and H.265 header values into the fields of picture and codec records. The
 * functions keep no state: each works on its arguments and writes to the record it is given. Size
 * must be set before GetDisplayAspect is called, because that reads the width and height back from
 * the picture.
 */
#include "es/core/VideoFormat.h"

#include <vyr/foundation/stats/Math.h>

#include <qen/Log.h>

#include <iterator>

namespace Vyr::VideoFormat {

Ratio_t Ratio_t::Reduced() const
{
    // The zero denominator is replaced before reducing. For example, 60000/2002 becomes
    // 30000/1001, and 50/0 becomes 50/1.
    Ratio_t result{numerator, denominator ? denominator : 1};
    Math::ReduceFraction(result.numerator, result.denominator);
    return result;
}

// H.264 and H.265, Table 6-1
Subsampling_t GetSubsampling(uint32_t chromaFormatIdc)
{
    // Gives the luma samples per chroma sample in each direction, so 4:2:0 (code 1) yields 2 by 2.
    // Any other code, 0 included, yields 1 by 1.
    switch (chromaFormatIdc) {
    case 1: return {2, 2};
    case 2: return {2, 1};
    case 3: return {1, 1};
    default: Qen::MyPrintf("Invalid Chroma Format %d\n", static_cast<int>(chromaFormatIdc)); return {1, 1};
    }
}

Ratio_t GetSampleAspect(VuiPictureFormat_t const& vui)
{
    // H.264 Table E-1, H.265 Table E.1
    static constexpr Ratio_t SAMPLE_ASPECTS[] = {{1, 1},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                                 {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                                 {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
    // Only this code carries its own ratio; the others index the table, and those beyond its 17
    // entries fall back to entry 0, square samples.
    if (vui.aspectRatioIdc == VuiPictureFormat_t::EXTENDED_SAR)
        return {vui.sarWidth, vui.sarHeight};
    return SAMPLE_ASPECTS[vui.aspectRatioIdc < std::size(SAMPLE_ASPECTS) ? vui.aspectRatioIdc : 0];
}

PictureInfo_t::TransChars_e GetTransferCharacteristic(VuiPictureFormat_t const& vui)
{
    // Without a colour description no transfer code was sent, so the field is not consulted.
    return Translate(vui.colourDescriptionPresentFlag ? static_cast<TransChars_e>(vui.transferCharacteristics)
                                                      : TransChars_e::Unspecified);
}

void SetSize(PictureInfo_t& picture, uint64_t width, uint64_t height)
{
    picture.width = width;
    // Only exactly 1088 is replaced, so the height must be that of the whole frame: two fields of
    // 544 lines have to arrive as 1088.
    picture.height = height == 1088 ? 1080 : height;
}

void SetPixelFormat(PictureInfo_t& picture, uint32_t chromaFormatIdc, unsigned bitDepth)
{
    auto const chroma = static_cast<PictureInfo_t::ChromaFormat_e>(chromaFormatIdc);
    picture.pixelFormat = {GetPicturePixelFormat(chroma, bitDepth, PictureInfo_t::PixelFormatType_e::Planar), false};
}

void SetFrameRate(PictureInfo_t& picture, Ratio_t rate)
{
    rate = rate.Reduced();
    picture.frameRateNumerator = rate.numerator;
    picture.frameRateDenominator = rate.denominator;
}

void SetDisplayAspect(VideoCodecInfo_t& info, Ratio_t aspect)
{
    aspect = aspect.Reduced();
    info.aspectNumerator = info.picture.aspectNumerator = aspect.numerator;
    info.aspectDenominator = info.picture.aspectDenominator = aspect.denominator;
}

Ratio_t GetDisplayAspect(PictureInfo_t const& picture, Ratio_t sampleAspect)
{
    // 1440x1080 with 4:3 samples gives 5760:3240, which SetDisplayAspect reduces to 16:9.
    return {picture.width * sampleAspect.numerator, picture.height * sampleAspect.denominator};
}

void SetPicStruct(VideoCodecInfo_t& info, uint32_t picStruct)
{
    enum : uint32_t { FRAME = 0, TOP_FIELD = 1, BOTTOM_FIELD = 2, FRAME_DOUBLING = 7, FRAME_TRIPLING = 8 };
    using enum PictureInfo_t::ScanType_e;
    using enum VideoCodecInfo_t::PictureStructure_e;
    // Scan type and structure are decided separately: 3 gives Interlaced with Frame, 1 gives
    // Interlaced with Field, and 7 gives Progressive with Frame.
    bool const isProgressive = picStruct == FRAME || picStruct == FRAME_DOUBLING || picStruct == FRAME_TRIPLING;
    info.picture.scanType = isProgressive ? Progressive : Interlaced;
    info.pictureStructure = picStruct == TOP_FIELD || picStruct == BOTTOM_FIELD ? Field : Frame;
}

PictureInfo_t::Chromaticity_t ToChromaticity(uint16_t x, uint16_t y)
{
    // For example, 15635 steps are 0.3127.
    constexpr double STEP = 0.00002;
    return {static_cast<float>(x * STEP), static_cast<float>(y * STEP)};
}

float ToLuminance(uint32_t steps)
{
    constexpr double STEP = 0.0001;
    return static_cast<float>(steps * STEP);
}

} // namespace Vyr::VideoFormat
