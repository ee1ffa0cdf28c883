#include <vyr/foundation/format/DisplayFormat.h>

#include <qen/Log.h>

#include <iterator>

namespace Vyr {
namespace {

using enum PictureInfo_t::ScanType_e;

struct Fraction_t {
    uint64_t numerator;
    uint64_t denominator;
};

struct Raster_t {
    uint64_t width;
    uint64_t height;
    PictureInfo_t::ScanType_e scanType;
    Fraction_t aspect;
};

constexpr Raster_t NO_RASTER{0, 0, Unknown, {0, 0}};
constexpr Raster_t SD_480I{720, 480, Interlaced, {3, 2}};
constexpr Raster_t SD_576I{720, 576, Interlaced, {5, 4}};
constexpr Raster_t HD_720P{1280, 720, Progressive, {16, 9}};
constexpr Raster_t HD_1080I{1920, 1080, Interlaced, {16, 9}};
constexpr Raster_t HD_1080P{1920, 1080, Progressive, {16, 9}};
constexpr Raster_t HD_1080PSF{1920, 1080, SegmentedFrame, {16, 9}};
constexpr Raster_t UHD_2160P{3840, 2160, Progressive, {16, 9}};

struct Display_t {
    char const* text;
    Raster_t raster;
    Fraction_t frameRate;
};

// Indexed by DisplayFormat_e.
constexpr Display_t DISPLAYS[] = {
    {"Format Unknown", NO_RASTER, {0, 0}},
    {"720x480i 29.97fps", SD_480I, {30000, 1001}},
    {"720x576i 25fps", SD_576I, {25, 1}},
    {"1280x720p 23.98fps", HD_720P, {24000, 1001}},
    {"1280x720p 24fps", HD_720P, {24, 1}},
    {"1280x720p 25fps", HD_720P, {25, 1}},
    {"1280x720p 29.97fps", HD_720P, {30000, 1001}},
    {"1280x720p 30fps", HD_720P, {30, 1}},
    {"1280x720p 50fps", HD_720P, {50, 1}},
    {"1280x720p 59.94fps", HD_720P, {60000, 1001}},
    {"1280x720p 60fps", HD_720P, {60, 1}},
    {"1920x1080i 25fps", HD_1080I, {25, 1}},
    {"1920x1080i 29.97fps", HD_1080I, {30000, 1001}},
    {"1920x1080i 30fps", HD_1080I, {30, 1}},
    {"1920x1080p 23.98fps", HD_1080P, {24000, 1001}},
    {"1920x1080p 24fps", HD_1080P, {24, 1}},
    {"1920x1080p 25fps", HD_1080P, {25, 1}},
    {"1920x1080p 29.97fps", HD_1080P, {30000, 1001}},
    {"1920x1080p 30fps", HD_1080P, {30, 1}},
    {"1920x1080p 50fps", HD_1080P, {50, 1}},
    {"1920x1080p 59.94fps", HD_1080P, {60000, 1001}},
    {"1920x1080p 60fps", HD_1080P, {60, 1}},
    {"1920x1080PsF 23.98fps", HD_1080PSF, {24000, 1001}},
    {"1920x1080PsF 24fps", HD_1080PSF, {24, 1}},
    {"1920x1080PsF 25fps", HD_1080PSF, {25, 1}},
    {"1920x1080PsF 29.97fps", HD_1080PSF, {30000, 1001}},
    {"1920x1080PsF 30fps", HD_1080PSF, {30, 1}},
    {"3840x2160p 23.98fps", UHD_2160P, {24000, 1001}},
    {"3840x2160p 24fps", UHD_2160P, {24, 1}},
    {"3840x2160p 25fps", UHD_2160P, {25, 1}},
    {"3840x2160p 29.97fps", UHD_2160P, {30000, 1001}},
    {"3840x2160p 30fps", UHD_2160P, {30, 1}},
    {"3840x2160p 50fps", UHD_2160P, {50, 1}},
    {"3840x2160p 59.94fps", UHD_2160P, {60000, 1001}},
    {"3840x2160p 60fps", UHD_2160P, {60, 1}},
    {"Format Unknown", NO_RASTER, {0, 0}},
};
static_assert(std::size(DISPLAYS) == static_cast<size_t>(DisplayFormat_e::End) + 1);

} // namespace

std::string GetDisplayFormatString(DisplayFormat_e format)
{
    return format <= DisplayFormat_e::End ? DISPLAYS[static_cast<size_t>(format)].text : "Display Format Unknown";
}

PictureInfo_t GetPictureInfoToMatchDisplay(DisplayFormat_e format)
{
    PictureInfo_t info;
    info.pixelFormat.format = PictureInfo_t::PixelFormat_e::Yuv420p;
    if (format > DisplayFormat_e::End)
        return info;
    if (format == DisplayFormat_e::Unknown || format == DisplayFormat_e::End)
        Qen::MyPrintf("Invalid display type conversion requested.");

    Display_t const& display = DISPLAYS[static_cast<size_t>(format)];
    info.width = display.raster.width;
    info.height = display.raster.height;
    info.scanType = display.raster.scanType;
    info.aspectNumerator = display.raster.aspect.numerator;
    info.aspectDenominator = display.raster.aspect.denominator;
    info.frameRateNumerator = display.frameRate.numerator;
    info.frameRateDenominator = display.frameRate.denominator;
    return info;
}

} // namespace Vyr
