#pragma once

#include <vyr/net/payload/SizedPayload.h>

// Opaque frames of up to 65535 bytes; each packet begins with the frame's size in 16 bits.

namespace Vyr {

/// The format has no payload type of its own: it is 96, the first dynamic one, until the host sets another.
class VYR_API RawRtpPacketizer : public SizedRtpPacketizer {
public:
    static constexpr size_t DATA_LEN_BYTES = 2;

    RawRtpPacketizer() : SizedRtpPacketizer(96) {}

    void PutData(ByteSlice const& data, Pcr const& pts) override;
};

class VYR_API RawRtpDepacketizer : public SizedRtpDepacketizer {
public:
    static constexpr size_t MAX_FRAME_LEN = 65536;

    RawRtpDepacketizer() : SizedRtpDepacketizer(MAX_FRAME_LEN) {}

protected:
    void ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker) override;
};

} // namespace Vyr
