#pragma once

#include <vyr/foundation/format/DisplayFormat.h>

#include <vector>

namespace Vyr {

/// What a display output can take. Where the input matches no entry of a list, the first is chosen.
struct DisplayCapabilities_t {
    std::vector<DisplayFormat_e> displayFormats; ///< For GetBestFormatMatch.
    std::vector<PictureInfo_t::ChromaFormat_e> chromaFormats;
    /// Taken as they are. Any other input becomes planar, with one of `chromaFormats` and one of `bitDepths`.
    std::vector<PictureInfo_t::PixelFormat_e> pixelFormats;
    std::vector<uint64_t> bitDepths;
    uint16_t hostValue = 0; ///< The host's own; the library does not read it.
};

} // namespace Vyr
