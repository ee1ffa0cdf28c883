#pragma once

#include <qen/Slice.h>
#include <vyr/es/core/AudioAccessUnit.h>

namespace Vyr {

/// The AES3 subframes of an SMPTE ST 302 unit.
struct Aes3Frames_t {
    size_t pairCount = 0;
    size_t sampleCount = 0; ///< Per channel.
    /// All the word pairs of channel pair 0, then those of pair 1, and so on. Samples are left-justified, and the V, U,
    /// C and F bits are gone.
    Qen::CSlice<uint32_t> words;
};

/// Unpacks as many of the unit's samples as its bytes really hold. A sample width that does not exist gives zeros.
VYR_API Aes3Frames_t UnpackSmpte302(AudioAccessUnit const& unit);

} // namespace Vyr
