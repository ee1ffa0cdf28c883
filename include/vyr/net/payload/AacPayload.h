#pragma once

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/payload/SizedPayload.h>

// Raw AAC frames in the high-bit-rate mode of RFC 3640, one to a packet or cut over several, on a 90 kHz clock.

namespace Vyr {

/// Payload type 98. Frames are shorter than 8192 bytes.
class VYR_API AacRtpPacketizer : public SizedRtpPacketizer {
public:
    static constexpr size_t AU_HEADERS_LENGTH_BYTES = 2;
    static constexpr size_t AU_HEADER_BYTES = 2;
    static constexpr size_t FRAGMENTATION_HEADER_BYTES = AU_HEADERS_LENGTH_BYTES + AU_HEADER_BYTES;
    static constexpr size_t BITS_PER_BYTE = 8;

    AacRtpPacketizer() : SizedRtpPacketizer(98) {}

    void PutData(ByteSlice const& data, Pcr const& pts) override;
    void ProcessAu(AccessUnit const& unit) override { PutData(unit.GetData(), unit.GetPts()); }
};

/// A packet with several frames is dropped with a log line.
class VYR_API AacRtpDepacketizer : public SizedRtpDepacketizer {
public:
    static constexpr size_t MAX_AU_LEN = 10240;

    AacRtpDepacketizer() : SizedRtpDepacketizer(MAX_AU_LEN) {}

protected:
    void ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker) override;

private:
    LogLimiter m_AuCountLog;
    LogLimiter m_AuSizeLog;
};

} // namespace Vyr
