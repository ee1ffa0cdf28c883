#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncPacket.h>

#include <bit>
#include <cstdint>

namespace Vyr {

/// The word operations of SMPTE ST 291, and what else the producers of ancillary packets share.
class VYR_API AncCommon {
public:
    /// The cdp_frame_rate codes of SMPTE ST 334-2.
    enum class FrameRate_e : uint32_t { Unknown, Fps23_976, Fps24, Fps25, Fps29_97, Fps30, Fps50, Fps59_94, Fps60 };

    /// The most user data words that a packet holds.
    static constexpr size_t MAX_DATA_COUNT = 255;

    /// Both terms must match: 30000/1001 is known, 50/2 is not.
    static FrameRate_e GetFrameRate(uint64_t numerator, uint64_t denominator);

    /// The 10-bit word of an 8-bit value: b8 makes the parity even, and b9 is its complement.
    static constexpr uint16_t SetParity(uint16_t value)
    {
        return static_cast<uint16_t>(value | (std::popcount(value) % 2 != 0 ? 0x100 : 0x200));
    }

    /// The checksum word of a packet whose user data is given as one 8-bit value per byte.
    static uint16_t SetChecksum(uint8_t did, uint8_t sdid, ByteView userData);

    /// The bytes that `count` packed 10-bit words take.
    static constexpr size_t GetPackedSize(size_t count) { return (count * 10 + 7) / 8; }

    /// A packet with the line, DID and SDID of its feature, and the payload (cut at MAX_DATA_COUNT bytes) as its user
    /// data words. The checksum is filled in, except for FEATURE_VPID and FEATURE_HDR.
    static AncPacket_t BuildPacket(AncPacket_t::AncFeatureType_e feature, Pcr const& pts, ByteView payload);
};

} // namespace Vyr
