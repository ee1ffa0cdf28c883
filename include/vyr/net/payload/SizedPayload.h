#pragma once

#include <vyr/net/payload/RtpDepacketizer.h>
#include <vyr/net/payload/RtpPacketizer.h>

// The core of the formats in which every packet states the size of the whole unit, and the marker ends it.

namespace Vyr {

class VYR_API SizedRtpPacketizer : public RtpPacketizer {
protected:
    using RtpPacketizer::RtpPacketizer;

    /// `maxSize` is the most that the header can state.
    void SendSizedUnit(PayloadHeader_t const& header, ByteView data, Pcr const& pts, size_t maxSize);
};

/// Its access units have bytes of their own, which subscribers may keep.
class VYR_API SizedRtpDepacketizer : public RtpDepacketizer {
protected:
    explicit SizedRtpDepacketizer(size_t capacity) : m_Buffer(capacity) {}

    /// Takes one packet's share of a unit. False when this shows that a unit has lost packets.
    bool Gather(ByteView data, size_t unitSize, uint32_t rtpTimestamp, bool marker);

private:
    ByteSlice m_Buffer;
    size_t m_Gathered = 0; ///< Counts on beyond the buffer, so that such a unit cannot match its size.
    uint32_t m_RtpTimestamp = 0;
};

} // namespace Vyr
