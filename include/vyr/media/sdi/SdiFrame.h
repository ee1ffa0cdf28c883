#pragma once

#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/time/Pcr.h>

#include <cstdint>

namespace Vyr {

/// One progressive frame of an SMPTE ST 292-1 raster, blanking included.
struct SdiFrame_t {
    uint8_t frameCount = 0; ///< 1 for a formatter's first frame; wraps.
    /// From the EAV of line 1 on: 10-bit words, most significant bit first, chroma and luma in turn.
    ByteSlice data;
    Pcr pts;
    uint64_t width = 0; ///< Of the picture, as is the height.
    uint64_t height = 0;
    uint8_t bitDepth = 10;
};

} // namespace Vyr
