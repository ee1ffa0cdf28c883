#pragma once

#include <vyr/anc/timedtext/SmpteTtParser.h>

#include <string_view>

namespace Vyr {

/// Where a region sets the block of its rows, by its tts:displayAlign (TTML 1): the block's top at the region's top
/// ("before", the initial value, which also stands for what is not known), its middle at the region's middle
/// ("center"), or its bottom at the region's bottom ("after").
struct BlockAlignment_t {
    float height = 0; ///< of the line of the region on which the block is set, in percent of the screen
    float above = 0;  ///< the share of the block that lies above that line: 0, 1/2 or 1
};

inline BlockAlignment_t GetBlockAlignment(SmpteTtParser::Layout_t const& region, std::string_view displayAlign)
{
    if (displayAlign == "center")
        return {region.originY + region.extentY / 2, 0.5f};
    if (displayAlign == "after")
        return {region.originY + region.extentY, 1};
    return {region.originY, 0};
}

} // namespace Vyr
