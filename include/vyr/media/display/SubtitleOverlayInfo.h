#pragma once

#include <cstdint>
#include <string>

namespace Vyr {

/// Which subtitles are drawn onto pictures, and how. The plug-in values have the meanings that "ffmpeg" gives them.
struct SubtitleOverlayInfo_t {
    enum class SubtitleType_e : uint32_t { None, Teletext, DvbSubtitles, ClosedCaptions };

    SubtitleType_e subtitleType = SubtitleType_e::None;
    uint64_t pluginValue1 = 0; ///< The teletext page, 100 to 899; 0 for every page that is marked as subtitles.
    uint16_t pluginValue2 = 0; ///< DVB's composition_page_id; 0 for every page.
    std::string pluginText;    ///< The font family of captions; by default the system's monospaced one.
    uint64_t pluginValue3 = 0; ///< The CEA-608 channel, 1 to 4 for CC1 to CC4; by default CC1.
    uint32_t pluginValue4 = 0; ///< DVB's ancillary_page_id; 0 when there is none.

    bool operator==(SubtitleOverlayInfo_t const&) const = default;
};

} // namespace Vyr
