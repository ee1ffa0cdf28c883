#pragma once

#include <vyr/Export.h>

#include <array>
#include <cstdint>
#include <string>

namespace Vyr {

/// The format of a picture: raster, rate, pixel layout and HDR metadata.
struct VYR_API PictureInfo_t {
    /// The `j` formats are full range.
    enum class PixelFormat_e : int32_t {
        None = -1,
        Yuv420p,
        Yuvj420p,
        Yuv420p10,
        Yuv422p,
        Yuvj422p,
        Yuv422p10,
        Yuv444p,
        Yuvj444p,
        Nv12,
        P010,
        Nv16,
        Nv20,
        Yuyv422,
        Y210,
        Rgb24,
    };

    enum class ChromaFormat_e : uint32_t { Unknown, Yuv420, Yuv422, Yuv444 };
    enum class PixelFormatType_e : uint32_t { Planar = 1, SemiPlanar, Packed };
    enum class ScanType_e : uint32_t { Unknown, Progressive, SegmentedFrame, Interlaced };

    /// From Gamma22 to AribB67, the transfer_characteristics codes of ITU-T H.265 Table E.4 less 2.
    enum class TransChars_e : uint32_t {
        Unspecified,
        Bt709,
        Gamma22,
        Gamma28,
        Bt601,
        Smpte240M,
        Linear,
        Log,
        LogSqrt,
        Iec61966_2_4,
        Bt1361,
        Iec61966_2_1,
        Bt2020_10,
        Bt2020_12,
        Smpte2084, ///< PQ
        Smpte428,
        AribB67, ///< HLG
        Cie1931,
        Iso26428,
    };

    struct PixelFormat_t {
        PixelFormat_e format = PixelFormat_e::None;
        bool hardware = false; ///< The picture lies in a decoder's hardware surface, not in system memory.

        bool operator==(PixelFormat_t const&) const = default;
    };

    /// CIE 1931 coordinates, 0 to 1.
    struct Chromaticity_t {
        float x = 0;
        float y = 0;

        bool operator==(Chromaticity_t const&) const = default;
    };

    /// Mastering display colour volume, SMPTE ST 2086.
    struct MasteringDisplay_t {
        std::array<Chromaticity_t, 3> primaries{}; ///< In the order of the stream.
        Chromaticity_t whitePoint;
        float maxLuminance = 0; ///< cd/m²
        float minLuminance = 0; ///< cd/m²

        bool operator==(MasteringDisplay_t const&) const = default;
    };

    uint64_t width = 0;
    uint64_t height = 0; ///< Lines of a whole frame.
    uint64_t frameRateNumerator = 0;
    uint64_t frameRateDenominator = 1;
    uint64_t aspectNumerator = 0;
    uint64_t aspectDenominator = 1;
    PixelFormat_t pixelFormat;
    ScanType_e scanType = ScanType_e::Unknown;
    bool fieldOrder = true; ///< True for top field first.
    bool repeatFirstField = false;
    bool masteringDisplayPresent = false;
    MasteringDisplay_t masteringDisplay;
    bool contentLightLevelPresent = false;
    uint16_t maxContentLightLevel = 0;      ///< MaxCLL, cd/m²
    uint16_t maxFrameAverageLightLevel = 0; ///< MaxFALL, cd/m²
    TransChars_e transferCharacteristic = TransChars_e::Unspecified;

    PictureInfo_t() = default;
    PictureInfo_t(PictureInfo_t const&) = default;
    PictureInfo_t& operator=(PictureInfo_t const&) = default;
    virtual ~PictureInfo_t();

    /// Ignores the two field flags, which change from picture to picture, and HDR values that are not present.
    bool operator==(PictureInfo_t const& other) const;
};

VYR_API PictureInfo_t::ChromaFormat_e GetPictureChroma(PictureInfo_t::PixelFormat_e format);
/// 8 or 10.
VYR_API uint64_t GetPictureBitDepth(PictureInfo_t::PixelFormat_e format);
VYR_API PictureInfo_t::PixelFormatType_e GetPicturePixelFormatType(PictureInfo_t::PixelFormat_e format);

/// The limited-range Y'CbCr format with these properties, or Yuv420p when there is none.
VYR_API PictureInfo_t::PixelFormat_e GetPicturePixelFormat(PictureInfo_t::ChromaFormat_e chroma, uint64_t bitDepth,
                                                           PictureInfo_t::PixelFormatType_e layout);
/// These change one property of `format` and keep the other two, by the rule of GetPicturePixelFormat.
VYR_API void UpdatePicturePixelFormatWithChroma(PictureInfo_t::ChromaFormat_e chroma,
                                                PictureInfo_t::PixelFormat_e& format);
VYR_API void UpdatePicturePixelFormatWithBitDepth(uint64_t bitDepth, PictureInfo_t::PixelFormat_e& format);

/// One line for logs.
VYR_API std::string GetPictureInfoString(PictureInfo_t const& info);

} // namespace Vyr
