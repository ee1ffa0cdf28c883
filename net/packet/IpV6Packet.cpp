#include <vyr/net/packet/IpV6Packet.h>

#include "net/packet/Checksum.h"
#include <vyr/net/packet/IpPacket.h>

namespace Vyr {

void IpV6Packet::SetDefaults()
{
    StoreBe32(At(0), 0x6000'0000); // version, traffic class, flow label
    SetPayloadLength(0);
    SetNextHeader(0);
    SetHopLimit(255);
}

uint16_t GetIpV6UdpCheckSum(IpV6Packet const& packet)
{
    ByteSlice const addresses = packet.GetData().Sub(8, 2 * Qen::CIpV6Address::SIZE);
    InternetChecksum sum;
    sum.Add(addresses).Add(packet.GetPayloadLength()).Add(IpPacket::PROTOCOL_UDP).Add(packet.GetPayload());
    return sum.Get() == 0 ? 0xFFFF : sum.Get();
}

} // namespace Vyr
