#pragma once

#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/foundation/time/Pcr.h>

#include <utility>

namespace Vyr {

inline bool IsInterlaced(PictureInfo_t const& info)
{
    return info.scanType == PictureInfo_t::ScanType_e::Interlaced;
}

/// Whether the lines of one picture fit into the other.
inline bool HaveSameRaster(PictureInfo_t const& a, PictureInfo_t const& b)
{
    return a.width == b.width && a.height == b.height && a.pixelFormat == b.pixelFormat;
}

inline std::pair<uint64_t, uint64_t> GetRate(PictureInfo_t const& info)
{
    return {info.frameRateNumerator, info.frameRateDenominator};
}

/// The field numbers of Picture::CopyField.
inline constexpr uint64_t TOP_FIELD = 0;
inline constexpr uint64_t BOTTOM_FIELD = 1;

} // namespace Vyr
