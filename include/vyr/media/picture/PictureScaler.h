#pragma once

#include <vyr/media/picture/PictureProcessor.h>

namespace Vyr {

/// Changes the size and the pixel format of progressive pictures; a product of the plug-in "ffmpeg".
///
/// The whole picture fills the new raster and keeps its display aspect ratio and its colour matrix. Receivers may keep
/// what they get.
class VYR_API PictureScaler : public PictureProcessor {
public:
    /// The interpolation filter.
    enum class ScalingMode_e : uint32_t { Bicubic, Bilinear, Lanczos, Nearest };

    /// PixelFormat_e::None keeps the format of the input.
    virtual void Configure(uint64_t width, uint64_t height, PictureInfo_t::PixelFormat_t const& pixelFormat,
                           ScalingMode_e mode) = 0;
};

} // namespace Vyr
