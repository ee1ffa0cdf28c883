#pragma once

#include <cstdint>
#include <string>

namespace Vyr {

/// Which subtitles are drawn onto pictures, and how. All but the type is for the overlay plug-in to interpret.
struct SubtitleOverlayInfo_t {
    enum class SubtitleType_e : uint32_t { None, Teletext, DvbSubtitles, ClosedCaptions };

    SubtitleType_e subtitleType = SubtitleType_e::None;
    uint64_t pluginValue1 = 0;
    uint16_t pluginValue2 = 0;
    std::string pluginText;
    uint64_t pluginValue3 = 0;
    uint32_t pluginValue4 = 0;

    bool operator==(SubtitleOverlayInfo_t const&) const = default;
};

} // namespace Vyr
