/*
 * Cuts an SDI frame into RTP datagrams of one size and publishes them in order. The datagrams of a
 * frame share a timestamp, while the sequence number runs on from frame to frame. An empty frame
 * publishes nothing.
 */
#include <vyr/media/sdi/SdiFragmenter.h>

#include <algorithm>

namespace Vyr {

bool SdiFragmenter::FragmentFrame(SdiFrame_t const& frame)
{
    using Frame_e = HbrmtPacket::MediaHeaderFrame_e;
    constexpr unsigned char PADDING = 0xFF;

    // A frame without a valid time goes out under the timestamp of the one before.
    if (frame.pts.IsValid())
        m_Timestamp = static_cast<uint32_t>(frame.pts.GetValue());
    HbrmtPacket headers({.videoSourceFormat = true,
                         .frameCount = frame.frameCount,
                         .frameStruct = frame.height == 720 ? Frame_e::Hd720p : Frame_e::Hd1080p,
                         .videoSample = HbrmtPacket::MediaHeaderSample_e::Yuv422_10Bit,
                         .rtpTimestamp = m_Timestamp,
                         .rtpSyncSource = 0xFFFFFFFF});

    for (ByteView rest = frame.data; !rest.empty();) {
        size_t const size = std::min(rest.size(), HbrmtPacket::PAYLOAD_SIZE);
        unsigned char* const end = std::copy_n(rest.data(), size, m_Datagram.data() + HbrmtPacket::HEADER_SIZE);
        // The last payload may fall short, and is filled up to the full size.
        std::fill(end, m_Datagram.end(), PADDING);
        rest = rest.subspan(size);

        // The rest has already moved past this payload, so it is empty at the last datagram.
        headers.SetRtpEndOfVideoFrame(rest.empty());
        headers.SetRtpSequenceNumber(m_SequenceNumber++);
        headers.BuildNextPacket(m_Datagram);
        Publish(m_Datagram);
    }
    return true;
}

} // namespace Vyr
