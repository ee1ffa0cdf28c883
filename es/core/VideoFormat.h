#pragma once

#include <vyr/es/core/VideoCodecInfo.h>
#include <vyr/es/core/VuiPictureFormat.h>

#include <optional>

// What the video data extractors share in turning header fields into a VideoCodecInfo_t.
namespace Vyr::VideoFormat {

struct Ratio_t {
    uint64_t numerator = 0;
    uint64_t denominator = 1;

    /// A denominator of 0 counts as 1.
    Ratio_t Reduced() const;
};

/// SubWidthC and SubHeightC.
struct Subsampling_t {
    uint32_t width = 1;
    uint32_t height = 1;
};

/// Monochrome has no pixel format of its own here, and is logged.
Subsampling_t GetSubsampling(uint32_t chromaFormatIdc);
Ratio_t GetSampleAspect(VuiPictureFormat_t const& vui);
PictureInfo_t::TransChars_e GetTransferCharacteristic(VuiPictureFormat_t const& vui);

/// 1088 lines are 1080 that the encoder did not crop.
void SetSize(PictureInfo_t& picture, uint64_t width, uint64_t height);
void SetPixelFormat(PictureInfo_t& picture, uint32_t chromaFormatIdc, unsigned bitDepth);
void SetFrameRate(PictureInfo_t& picture, Ratio_t rate);
/// Of the record and of its picture.
void SetDisplayAspect(VideoCodecInfo_t& info, Ratio_t aspect);
/// The aspect ratio that the picture has with samples of this shape.
Ratio_t GetDisplayAspect(PictureInfo_t const& picture, Ratio_t sampleAspect);
/// From the pic_struct of a picture timing message (H.264 Table D-1, H.265 Table D.2).
void SetPicStruct(VideoCodecInfo_t& info, uint32_t picStruct);

/// SMPTE ST 2086: a point in steps of 0.00002, and a luminance in steps of 0.0001 cd/m².
PictureInfo_t::Chromaticity_t ToChromaticity(uint16_t x, uint16_t y);
float ToLuminance(uint32_t steps);

template <typename Code, typename Value>
struct Mapping_t {
    Code code;
    Value value;
};

template <typename Code, typename Value, size_t SIZE>
constexpr std::optional<Value> LookUp(Mapping_t<Code, Value> const (&table)[SIZE], Code code)
{
    for (auto const& row : table) {
        if (row.code == code)
            return row.value;
    }
    return std::nullopt;
}

} // namespace Vyr::VideoFormat
