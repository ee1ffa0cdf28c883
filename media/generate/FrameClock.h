#pragma once

#include <qen/Log.h>
#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/foundation/stats/Math.h>

namespace Vyr {

/// Logs the lack of one.
inline bool HasFrameRate(PictureInfo_t const* info, char const* generatorName)
{
    bool const hasRate = info != nullptr && info->frameRateNumerator != 0 && info->frameRateDenominator != 0;
    if (!hasRate)
        Qen::MyPrintf("%s: Invalid frame rate.", generatorName);
    return hasRate;
}

/// The whole ticks of a clock that have passed when a frame begins.
inline uint64_t GetFrameStart(PictureInfo_t const& info, uint64_t frameIndex, uint64_t clockFrequency)
{
    return Math::Scale(frameIndex, info.frameRateDenominator * clockFrequency, info.frameRateNumerator);
}

} // namespace Vyr
