#pragma once

#include <qen/Delegate.h>
#include <vyr/media/sdi/HbrmtPacket.h>
#include <vyr/media/sdi/SdiFrame.h>

namespace Vyr {

/// Cuts SDI frames into SMPTE ST 2022-6 datagrams. The payload type and FRATE are 0, and every datagram of a frame has
/// the frame's 27 MHz time as its RTP timestamp; a frame without a time repeats the one before.
///
/// Not thread-safe. Subscribers run inside FragmentFrame, and the next datagram overwrites the one they were given:
/// Clone it to keep or to queue it.
class VYR_API SdiFragmenter : public Qen::CPublisher<void(ByteSlice const&)> {
public:
    static constexpr size_t DATAGRAM_SIZE = HbrmtPacket::HEADER_SIZE + HbrmtPacket::PAYLOAD_SIZE;

    /// True when the frame was sent.
    bool FragmentFrame(SdiFrame_t const& frame);

private:
    ByteSlice m_Datagram{DATAGRAM_SIZE};
    uint16_t m_SequenceNumber = 1;
    uint32_t m_Timestamp = 0;
};

} // namespace Vyr
