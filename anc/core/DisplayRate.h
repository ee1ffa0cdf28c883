#pragma once

#include <vyr/foundation/format/DisplayFormat.h>

namespace Vyr {

/// The frame rate times 100, such as 2398; 0 for a value that names no raster.
inline unsigned GetFramesPerSecond(DisplayFormat_e format)
{
    if (format == DisplayFormat_e::Unknown || format >= DisplayFormat_e::End)
        return 0;
    auto const info = GetPictureInfoToMatchDisplay(format);
    return static_cast<unsigned>((100 * info.frameRateNumerator + info.frameRateDenominator / 2) /
                                 info.frameRateDenominator);
}

} // namespace Vyr
