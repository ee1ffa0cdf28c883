#pragma once

#include <vyr/net/frame/EncapConfig.h>
#include <vyr/net/packet/EthFrame.h>
#include <vyr/net/packet/IpPacket.h>
#include <vyr/net/packet/IpV6Packet.h>
#include <vyr/net/packet/UdpDatagram.h>

/// The UDP, IP and Ethernet headers of everything that the encapsulators send.
namespace Vyr::FrameBuilder {

inline constexpr size_t UDP_IPV4_OVERHEAD = IpPacket::MIN_HEADER_SIZE + UdpDatagram::HEADER_SIZE;
inline constexpr size_t UDP_IPV6_OVERHEAD = IpV6Packet::HEADER_SIZE + UdpDatagram::HEADER_SIZE;

/// Writes the finished headers to the start of `buffer`, which has room for them and the payload, and returns a view
/// of just the packet: don't fragment, time to live 255, no UDP checksum. The caller fills GetUdpPayload.
IpPacket StartUdpIpV4(ByteSlice const& buffer, IpEncapConfig_t const& config, size_t payloadSize);

/// The same over IPv6, where FinishUdpIpV6 has to add the checksum once the payload is in.
IpV6Packet StartUdpIpV6(ByteSlice const& buffer, IpEncapConfig_t const& config, size_t payloadSize);
void FinishUdpIpV6(IpV6Packet const& packet);

template <typename Packet>
ByteSlice GetUdpPayload(Packet const& packet)
{
    return UdpDatagram(packet.GetPayload()).GetPayload();
}

/// An untagged frame in a new buffer, without padding or frame check sequence.
EthFrame MakeEthFrame(EncapConfig_t const& config, uint16_t etherType, ByteView payload, uint64_t time);

} // namespace Vyr::FrameBuilder
