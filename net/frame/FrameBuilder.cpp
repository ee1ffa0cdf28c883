#include "net/frame/FrameBuilder.h"

namespace Vyr::FrameBuilder {
namespace {

void WriteUdpHeader(UdpDatagram datagram, IpEncapConfig_t const& config)
{
    datagram.SetSrcPort(config.m_SrcPort);
    datagram.SetDstPort(config.m_DstPort);
    datagram.SetLength(static_cast<uint16_t>(datagram.GetData().size()));
    datagram.SetChecksum(0);
}

} // namespace

IpPacket StartUdpIpV4(ByteSlice const& buffer, IpEncapConfig_t const& config, size_t payloadSize)
{
    IpPacket packet(buffer.Sub(0, UDP_IPV4_OVERHEAD + payloadSize));
    packet.SetDefaults();
    packet.SetDiffServ(0);
    packet.SetPayloadSize(UdpDatagram::HEADER_SIZE + payloadSize);
    packet.SetFlags(IpPacket::FLAG_DONT_FRAGMENT);
    packet.SetProtocol(IpPacket::PROTOCOL_UDP);
    packet.SetSrcAddress(config.m_SrcIpV4);
    packet.SetDstAddress(config.m_DstIpV4);
    packet.FinalizeHeader();
    WriteUdpHeader(UdpDatagram(packet.GetPayload()), config);
    return packet;
}

IpV6Packet StartUdpIpV6(ByteSlice const& buffer, IpEncapConfig_t const& config, size_t payloadSize)
{
    IpV6Packet packet(buffer.Sub(0, UDP_IPV6_OVERHEAD + payloadSize));
    packet.SetDefaults();
    packet.SetPayloadLength(static_cast<uint16_t>(UdpDatagram::HEADER_SIZE + payloadSize));
    packet.SetNextHeader(IpPacket::PROTOCOL_UDP);
    packet.SetSrcAddress(config.m_SrcIpV6);
    packet.SetDstAddress(config.m_DstIpV6);
    WriteUdpHeader(UdpDatagram(packet.GetPayload()), config);
    return packet;
}

void FinishUdpIpV6(IpV6Packet const& packet)
{
    UdpDatagram(packet.GetPayload()).SetChecksum(GetIpV6UdpCheckSum(packet));
}

EthFrame MakeEthFrame(EncapConfig_t const& config, uint16_t etherType, ByteView payload, uint64_t time)
{
    size_t const size = EthFrame::HEADER_SIZE + payload.size();
    EthFrame frame(ByteSlice(size + EthFrame::VLAN_TAG_SIZE), time); // a sink may add a tag in place
    frame.GetData().Shrink(size);
    frame.SetDstAddress(config.m_DstMac.GetMacInt());
    frame.SetSrcAddress(config.m_SrcMac.GetMacInt());
    frame.SetVlanPresent(false);
    frame.SetLengthType(etherType);
    std::ranges::copy(payload, frame.GetEthFramePointer() + EthFrame::HEADER_SIZE);
    return frame;
}

} // namespace Vyr::FrameBuilder
