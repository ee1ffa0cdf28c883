#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/time/Pcr.h>

#include <cstdint>

namespace Vyr {

/// One SMPTE ST 291 ancillary data packet, with its place in a video frame. Copies share the user data.
struct VYR_API AncPacket_t {
    enum AncFeatureType_e : uint32_t {
        FEATURE_GENERIC,   ///< any packet, taken over from SMPTE ST 2038 carriage
        FEATURE_CDP,       ///< CEA-708 caption distribution packet, SMPTE ST 334-2
        FEATURE_VPID,      ///< payload identifier, SMPTE ST 352
        FEATURE_HDR,       ///< HDR static metadata, SMPTE ST 2108-1
        FEATURE_SCTE104,   ///< SCTE 104 message, SMPTE ST 2010
        FEATURE_OP47,      ///< OP-47 subtitling distribution packet, SMPTE RDD 8
        FEATURE_SMPTE2031, ///< VBI and teletext data, SMPTE ST 2031
    };

    /// Of the frame that the packet belongs to; invalid while that is not known.
    Pcr pts;
    /// The packet lies in the colour-difference data stream.
    bool cNotY = false;
    uint16_t line = 0;
    uint16_t horizontalOffset = 0;
    /// DID, SDID and data count are 8-bit values, without their parity bits.
    uint16_t did = 0;
    uint16_t sdid = 0;
    uint16_t dataCount = 0;
    /// `dataCount` 10-bit words, packed most significant bit first and padded with zero bits to a whole byte.
    ByteSlice userDataWords;
    /// The 10-bit checksum word, or 0 where the producer supplies none.
    uint16_t checksum = 0;
    AncFeatureType_e feature = FEATURE_GENERIC;

    /// Compares the user data by content, and disregards `checksum` and `feature`.
    bool operator==(AncPacket_t const& other) const;
};

} // namespace Vyr
