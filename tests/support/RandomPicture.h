#pragma once

#include "support/Pictures.h"
#include "support/Slices.h"

namespace Vyr::Test {

/// A 25p picture of random samples. With `padding`, each plane has a line size of its own, and starts that many
/// bytes into its buffer. A plane ends with its last sample, so that ASan sees a read beyond it.
inline Picture RandomPicture(size_t width, size_t height, PictureInfo_t::PixelFormat_e format, size_t padding = 0)
{
    auto const info = std::make_shared<PictureInfo_t>(
        DescribePicture(width, height, 25, PictureInfo_t::ScanType_e::Progressive, format));
    Picture const shape(info, Pcr(), false);

    ByteSlice planes[3];
    uint64_t lineSizes[3]{};
    for (Picture::Channel_e const channel : Picture::CHANNELS) {
        size_t const lineBytes = shape.GetChannelLineSampleSize(channel);
        size_t const lineCount = shape.GetChannelHeight(channel);
        if (lineCount == 0)
            continue;
        lineSizes[channel] = lineBytes + 2 * padding * (channel + 1);
        size_t const size = (lineCount - 1) * lineSizes[channel] + lineBytes;
        planes[channel] = ToSlice(RandomBytes(padding + size, channel + 1)).Sub(padding);
        if (GetPictureBitDepth(format) == 10)
            for (size_t index = 1; index < size; index += 2)
                planes[channel][index] &= 0x03;
    }
    return {info, Pcr(), planes, lineSizes};
}

} // namespace Vyr::Test
