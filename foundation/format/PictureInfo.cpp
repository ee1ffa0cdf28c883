#include <vyr/foundation/format/PictureInfo.h>

#include <qen/Str.h>

#include <iterator>

namespace Vyr {
namespace {

using Format = PictureInfo_t::PixelFormat_e;
using Chroma = PictureInfo_t::ChromaFormat_e;
using Layout = PictureInfo_t::PixelFormatType_e;

struct FormatTraits_t {
    Format format;
    char const* text;
    Chroma chroma;
    uint64_t bitDepth;
    Layout layout;
};

// A limited-range format comes before its full-range twin, so that a search finds it first.
constexpr FormatTraits_t FORMATS[] = {
    {Format::None, "? ", Chroma::Unknown, 8, Layout::Planar},
    {Format::Yuv420p, "yuv420p ", Chroma::Yuv420, 8, Layout::Planar},
    {Format::Yuvj420p, "yuvj420p ", Chroma::Yuv420, 8, Layout::Planar},
    {Format::Yuv420p10, "yuv420p10 ", Chroma::Yuv420, 10, Layout::Planar},
    {Format::Yuv422p, "yuv422p ", Chroma::Yuv422, 8, Layout::Planar},
    {Format::Yuvj422p, "yuvj422p ", Chroma::Yuv422, 8, Layout::Planar},
    {Format::Yuv422p10, "yuv422p10 ", Chroma::Yuv422, 10, Layout::Planar},
    {Format::Yuv444p, "yuv444p ", Chroma::Yuv444, 8, Layout::Planar},
    {Format::Yuvj444p, "yuvj444p ", Chroma::Yuv444, 8, Layout::Planar},
    {Format::Nv12, "nv12 ", Chroma::Yuv420, 8, Layout::SemiPlanar},
    {Format::P010, "p010 ", Chroma::Yuv420, 10, Layout::SemiPlanar},
    {Format::Nv16, "nv16 ", Chroma::Yuv422, 8, Layout::SemiPlanar},
    {Format::Nv20, "nv20 ", Chroma::Yuv422, 10, Layout::SemiPlanar},
    {Format::Yuyv422, "yuyv422 ", Chroma::Yuv422, 8, Layout::Packed},
    {Format::Y210, "y210 ", Chroma::Yuv422, 10, Layout::Packed},
    {Format::Rgb24, "rgb24 ", Chroma::Unknown, 8, Layout::Packed},
};
constexpr FormatTraits_t UNLISTED_FORMAT{Format::None, "", Chroma::Unknown, 8, Layout::Planar};

constexpr char const* SCAN_TEXTS[] = {"? ", "P ", "PsF ", "I "};
constexpr char const* CHROMA_TEXTS[] = {"?:?:? ", "4:2:0 ", "4:2:2 ", "4:4:4 "};
// Hosts match these texts in their logs, so the misspelt ones stay.
constexpr char const* TRANSFER_TEXTS[] = {
    "TC-Unspecified ", "TC-BT709 ",        "TC-Gamma2.2 ",  "TC-Gamma2.8 ",  "TC-BT601 ",
    "TC-240M ",        "TC-Linear ",       "TC-Log ",       "TC-Sqrt ",      "TC-IEC61966-2-4 ",
    "TC-BT1361 ",      "TC-IEC61996-2-1 ", "TC-BT2010-10 ", "TC-BT2020-12 ", "TC-SMPTE2048 ",
    "TC-SMPTE2048 ",   "TC-B67 ",          "TC-CIE1931 ",   "TC-ISO26428 ",
};

FormatTraits_t const& TraitsOf(Format format)
{
    size_t const row = static_cast<size_t>(format) + 1;
    return row < std::size(FORMATS) ? FORMATS[row] : UNLISTED_FORMAT;
}

template <typename Enum, size_t N>
char const* TextOf(char const* const (&texts)[N], Enum value)
{
    auto const index = static_cast<size_t>(value);
    return index < N ? texts[index] : "";
}

} // namespace

PictureInfo_t::~PictureInfo_t() = default;

bool PictureInfo_t::operator==(PictureInfo_t const& other) const
{
    return width == other.width && height == other.height && frameRateNumerator == other.frameRateNumerator &&
           frameRateDenominator == other.frameRateDenominator && aspectNumerator == other.aspectNumerator &&
           aspectDenominator == other.aspectDenominator && pixelFormat == other.pixelFormat &&
           scanType == other.scanType && masteringDisplayPresent == other.masteringDisplayPresent &&
           contentLightLevelPresent == other.contentLightLevelPresent &&
           transferCharacteristic == other.transferCharacteristic &&
           (!masteringDisplayPresent || masteringDisplay == other.masteringDisplay) &&
           (!contentLightLevelPresent || (maxContentLightLevel == other.maxContentLightLevel &&
                                          maxFrameAverageLightLevel == other.maxFrameAverageLightLevel));
}

Chroma GetPictureChroma(Format format)
{
    return TraitsOf(format).chroma;
}

uint64_t GetPictureBitDepth(Format format)
{
    return TraitsOf(format).bitDepth;
}

Layout GetPicturePixelFormatType(Format format)
{
    return TraitsOf(format).layout;
}

Format GetPicturePixelFormat(Chroma chroma, uint64_t bitDepth, Layout layout)
{
    if (chroma != Chroma::Unknown)
        for (FormatTraits_t const& traits : FORMATS)
            if (traits.chroma == chroma && traits.bitDepth == bitDepth && traits.layout == layout)
                return traits.format;
    return Format::Yuv420p;
}

void UpdatePicturePixelFormatWithChroma(Chroma chroma, Format& format)
{
    format = GetPicturePixelFormat(chroma, GetPictureBitDepth(format), GetPicturePixelFormatType(format));
}

void UpdatePicturePixelFormatWithBitDepth(uint64_t bitDepth, Format& format)
{
    format = GetPicturePixelFormat(GetPictureChroma(format), bitDepth, GetPicturePixelFormatType(format));
}

std::string GetPictureInfoString(PictureInfo_t const& info)
{
    FormatTraits_t const& traits = TraitsOf(info.pixelFormat.format);
    double const frameRate =
        static_cast<double>(info.frameRateNumerator) / static_cast<double>(info.frameRateDenominator);
    return Qen::Str::Format("%lux%lu%s%s%s%s%.2ffps %lu:%luaspect %lubit Mastering %c Cll %c %s", info.width,
                            info.height, TextOf(SCAN_TEXTS, info.scanType), info.pixelFormat.hardware ? "hw_" : "sw_",
                            traits.text, TextOf(CHROMA_TEXTS, traits.chroma), frameRate, info.aspectNumerator,
                            info.aspectDenominator, traits.bitDepth, info.masteringDisplayPresent ? 'y' : 'n',
                            info.contentLightLevelPresent ? 'y' : 'n',
                            TextOf(TRANSFER_TEXTS, info.transferCharacteristic));
}

} // namespace Vyr
