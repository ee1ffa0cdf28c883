#pragma once

#include <vyr/es/hevc/HevcNal.h>
#include <vyr/net/payload/NalPayload.h>

// H.265 as single NAL unit packets and fragmentation units of RFC 7798, without decoding order numbers.

namespace Vyr {

/// Payload type 97.
class VYR_API HevcRtpPacketizer : public NalRtpPacketizer {
public:
    HevcRtpPacketizer() : NalRtpPacketizer(97) {}

    /// The unit must be an HevcAu.
    void ProcessAu(AccessUnit const& unit) override;
    /// `first` and `last` tell the NAL unit's place in its access unit.
    void ProcessNal(HevcNal const& nal, Pcr const& pts, bool first, bool last);
};

/// Drops aggregation packets. Its access units are HevcAus.
class VYR_API HevcRtpDepacketizer : public NalRtpDepacketizer {
public:
    HevcRtpDepacketizer();

protected:
    void ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker) override;
};

} // namespace Vyr
