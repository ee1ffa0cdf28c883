#pragma once

#include <qen/Delegate.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

/// The last RTP stage of a receiver: hands on each packet's payload with a time in 27 MHz ticks.
///
/// Thread-safe. Subscribers run inside PutRtpPacket and may keep the payload.
class VYR_API RtpExtractor : public Qen::CPublisher<void(ByteSlice, uint64_t)> {
public:
    /// Behind FEC the time is that of the call instead of the packet's arrival.
    void SetFecEnabled(bool enabled) { m_FecEnabled = enabled; }

    /// Anything but an ArrivalRtpPacket is dropped.
    void PutRtpPacket(RtpPacketPtr packet);

private:
    std::atomic<bool> m_FecEnabled = false;
};

} // namespace Vyr
