#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/format/PictureInfo.h>

#include <cstdint>
#include <string>

namespace Vyr {

/// The parameters of a video elementary stream.
struct VYR_API VideoCodecInfo_t {
    enum class Profile_e : uint32_t {
        Unknown,
        Mpeg2Simple,
        Mpeg2Main,
        Mpeg2Chroma422,
        Mpeg2SnrScalable,
        Mpeg2SpatiallyScalable,
        Mpeg2High,
        Baseline,
        ConstrainedBaseline,
        Main, ///< Of H.264 and of H.265.
        Extended,
        High,
        High10,
        High422,
        High444,
        HevcMain,
        HevcMainIntra,
        HevcMain10,
        HevcMain10Intra,
        HevcMain422,
        HevcMain422Bits10,
        HevcMain422Bits10Intra,
        HevcMainStillPicture,
        HevcRangeExtensions,
        HevcHighThroughput,
        High10Intra,
        High422Intra,
        High444Intra,
        Jpeg2000BroadcastSingleTile,
        Invalid
    };

    enum class Level_e : uint32_t {
        Unknown,
        Mpeg2Low,
        Mpeg2Main,
        Mpeg2High1440,
        Mpeg2High,
        L1,
        L1b,
        L1_1,
        L1_2,
        L1_3,
        L2,
        L2_1,
        L2_2,
        L3,
        L3_1,
        L3_2,
        L4,
        L4_1,
        L4_2,
        L5,
        L5_1,
        L5_2,
        L6,
        L6_1,
        L6_2,
        Invalid
    };

    enum class Tier_e : uint32_t { None, Main, High };
    enum class PictureStructure_e : uint32_t { None, Field, Frame };

    uint32_t hostTag = 3;         ///< Copied with the record; the library neither reads nor changes it.
    uint64_t aspectNumerator = 0; ///< Of the display aspect ratio.
    uint64_t aspectDenominator = 0;
    Profile_e profile = Profile_e::Unknown;
    Level_e level = Level_e::Unknown;
    Tier_e tier = Tier_e::None;
    PictureStructure_e pictureStructure = PictureStructure_e::None;
    PictureInfo_t picture;

    /// Compares everything but the host tag and the picture structure.
    bool operator==(VideoCodecInfo_t const& other) const;
};

/// One line for logs: the picture's text, then aspect ratio, profile, level and tier.
VYR_API std::string GetVideoCodecInfoString(VideoCodecInfo_t const& info);

/// The picture with the stream's display aspect ratio; an unknown scan type counts as progressive.
VYR_API PictureInfo_t ConvertCodecInfoToPictureInfo(VideoCodecInfo_t const& info);

} // namespace Vyr
