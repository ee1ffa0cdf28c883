#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/format/PictureInfo.h>

#include <cstdint>
#include <string>

namespace Vyr {

/// The raster of a broadcast display. The last number is the rate of frames, not of fields.
enum class DisplayFormat_e : uint32_t {
    Unknown,
    Sd480i2997,
    Sd576i25,
    Hd720p2398,
    Hd720p24,
    Hd720p25,
    Hd720p2997,
    Hd720p30,
    Hd720p50,
    Hd720p5994,
    Hd720p60,
    Hd1080i25,
    Hd1080i2997,
    Hd1080i30,
    Hd1080p2398,
    Hd1080p24,
    Hd1080p25,
    Hd1080p2997,
    Hd1080p30,
    Hd1080p50,
    Hd1080p5994,
    Hd1080p60,
    Hd1080Psf2398,
    Hd1080Psf24,
    Hd1080Psf25,
    Hd1080Psf2997,
    Hd1080Psf30,
    Uhd2160p2398,
    Uhd2160p24,
    Uhd2160p25,
    Uhd2160p2997,
    Uhd2160p30,
    Uhd2160p50,
    Uhd2160p5994,
    Uhd2160p60,
    End, ///< One past the last format.
};

constexpr bool IsSd(DisplayFormat_e format)
{
    return format == DisplayFormat_e::Sd480i2997 || format == DisplayFormat_e::Sd576i25;
}

constexpr bool IsHd(DisplayFormat_e format)
{
    return format >= DisplayFormat_e::Hd720p2398 && format <= DisplayFormat_e::Hd1080Psf30;
}

constexpr bool IsUhd(DisplayFormat_e format)
{
    return format >= DisplayFormat_e::Uhd2160p2398 && format <= DisplayFormat_e::Uhd2160p60;
}

/// Such as "1920x1080i 29.97fps".
VYR_API std::string GetDisplayFormatString(DisplayFormat_e format);

/// Size, rate, scan and aspect of the raster, as Yuv420p in system memory. A value that names no raster gives size 0;
/// Unknown and End are also logged, and give rate and aspect 0/0.
VYR_API PictureInfo_t GetPictureInfoToMatchDisplay(DisplayFormat_e format);

} // namespace Vyr
