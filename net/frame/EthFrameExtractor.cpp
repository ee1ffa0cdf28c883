#include <vyr/net/frame/EthFrameExtractor.h>

#include <vyr/net/packet/IpPacket.h>
#include <vyr/net/packet/UdpDatagram.h>

namespace Vyr {

void EthFrameExtractor::ProcessEthFrame(EthFrame const& frame, uint64_t time)
{
    IpPacket const packet(frame.GetPayload());
    UdpDatagram const datagram(packet.GetPayload());
    m_Listeners(RtpPacket(datagram.GetPayload()), time);
}

} // namespace Vyr
