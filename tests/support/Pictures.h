#pragma once

#include "support/Bytes.h"

#include <vyr/media/picture/Picture.h>

// Between pictures and ffmpeg's "rawvideo": plane after plane, without padding.

namespace Vyr::Test {

inline Bytes SamplesOf(Picture const& picture)
{
    Bytes samples;
    for (Picture::Channel_e const channel : Picture::CHANNELS)
        for (uint64_t line = 0; line < picture.GetChannelHeight(channel); ++line)
            Append(samples, picture.GetChannel(channel).Sub(line * picture.GetChannelLineSize(channel),
                                                            picture.GetChannelLineSampleSize(channel)));
    return samples;
}

inline PictureInfo_t DescribePicture(uint64_t width, uint64_t height, uint64_t rate = 25,
                                     PictureInfo_t::ScanType_e scan = PictureInfo_t::ScanType_e::Progressive,
                                     PictureInfo_t::PixelFormat_e format = PictureInfo_t::PixelFormat_e::Yuv420p)
{
    PictureInfo_t info;
    info.width = width;
    info.height = height;
    info.frameRateNumerator = rate;
    info.frameRateDenominator = rate > 1000 ? 1001 : 1;
    info.scanType = scan;
    info.pixelFormat = {format};
    return info;
}

/// Has a description of its own, and planes that are not yet written.
inline Picture AllocatePicture(PictureInfo_t const& info, Pcr const& pts = {})
{
    return {std::make_shared<PictureInfo_t>(info), pts, true};
}

/// The pictures that the samples fill, stamped at their frame rate from `start` on.
inline std::vector<Picture> PicturesOf(ByteView samples, PictureInfo_t const& info, uint64_t start = 0)
{
    std::vector<Picture> pictures;
    for (size_t offset = 0; offset < samples.size();) {
        uint64_t const time =
            pictures.size() * Pcr::BASE_FREQUENCY * info.frameRateDenominator / info.frameRateNumerator;
        pictures.push_back(AllocatePicture(info, Pcr(start + time, 0)));
        for (Picture::Channel_e const channel : Picture::CHANNELS) {
            ByteSlice const plane = pictures.back().GetChannel(channel);
            std::copy_n(samples.data() + offset, plane.size(), plane.data());
            offset += plane.size();
        }
    }
    return pictures;
}

} // namespace Vyr::Test
