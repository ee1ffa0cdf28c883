#include <vyr/net/packet/RtcpPacket.h>

namespace Vyr {

RtcpPacket::~RtcpPacket() = default;

void RtcpPacket::InitRtcpHeader(uint8_t packetType)
{
    StoreBits(m_Data[0], 0xE0, 0b100);
    SetPacketType(packetType);
}

} // namespace Vyr
