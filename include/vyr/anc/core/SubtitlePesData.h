#pragma once

#include <vyr/Export.h>
#include <vyr/es/core/AccessUnit.h>

#include <cstdint>

namespace Vyr {

/// A subtitle payload with its presentation time, on its way to the display. Copies share the payload.
struct VYR_API SubtitlePesData_t {
    enum SubtitleType_e : uint32_t {
        SUBTITLE_TELETEXT, ///< the PES payload of ETSI EN 301 775
        SUBTITLE_DVB,      ///< the subtitling segments of ETSI EN 300 743
        SUBTITLE_CC,       ///< the cc_data of ATSC A/53
    };

    SubtitleType_e type = SUBTITLE_TELETEXT;
    AccessUnit accessUnit;

    /// Compares the payload by content, and disregards the DTS.
    bool operator==(SubtitlePesData_t const& other) const;
};

} // namespace Vyr
