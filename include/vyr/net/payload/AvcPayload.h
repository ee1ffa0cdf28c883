#pragma once

#include <vyr/es/avc/AvcNal.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/payload/NalPayload.h>

// H.264 in the non-interleaved mode of RFC 6184.

namespace Vyr {

/// Sends single NAL unit packets and FU-A.
class VYR_API AvcRtpPacketizer : public NalRtpPacketizer {
public:
    static constexpr uint8_t DEFAULT_PAYLOAD_TYPE = 96;

    AvcRtpPacketizer() : NalRtpPacketizer(DEFAULT_PAYLOAD_TYPE) {}

    /// The unit must be an AvcAu.
    void ProcessAu(AccessUnit const& unit) override;
    /// `first` and `last` tell the NAL unit's place in its access unit.
    void ProcessNal(AvcNal const& nal, Pcr const& pts, bool first, bool last);
};

/// Takes STAP-A too. Its access units are AvcAus.
class VYR_API AvcRtpDepacketizer : public NalRtpDepacketizer {
public:
    AvcRtpDepacketizer();

protected:
    void ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker) override;

private:
    void HandleAggregatedPacket(ByteSlice const& payload, uint32_t rtpTimestamp);
    void HandleFragmentPacket(ByteSlice const& payload, uint32_t rtpTimestamp);

    LogLimiter m_UnitTypeLog;
    LogLimiter m_AggregateLog;
    LogLimiter m_NalSizeLog;
    LogLimiter m_FragmentLog;
};

} // namespace Vyr
