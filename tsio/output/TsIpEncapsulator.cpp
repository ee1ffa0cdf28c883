#include <vyr/tsio/output/TsIpEncapsulator.h>

#include "net/frame/FrameBuilder.h"
#include <qen/Log.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {
namespace {

constexpr size_t BUFFER_SIZE =
    FrameBuilder::UDP_IPV6_OVERHEAD + RtpPacket::FIXED_HEADER_SIZE + TsDatagramGatherer::MAX_PAYLOAD_SIZE;

size_t GetRtpHeaderSize(IpEncapConfig_t const& config)
{
    return config.m_EncapMode == ENCAP_MODE_RTP ? RtpPacket::FIXED_HEADER_SIZE : 0;
}

} // namespace

TsIpEncapsulator::TsIpEncapsulator()
    : m_Gatherer("TsIpEncapsulator::SendPacket", {this, &TsIpEncapsulator::AllocateIpPacket},
                 {this, &TsIpEncapsulator::SendPacket})
{}

void TsIpEncapsulator::AddPacket(TsPacket const& packet, uint64_t time)
{
    if (m_Gatherer.GetPacketCount() == 0) {
        m_ConfigLog.Print("TS Encapsulation was not configured correctly. Packet cannot be encapsulated. %s %u\n",
                          __func__, unsigned{__LINE__});
        return;
    }
    m_PacketTime = time;
    m_Gatherer.Add(packet);
}

ByteSlice TsIpEncapsulator::AllocateIpPacket(size_t payloadSize)
{
    bool const isV4 = m_Config.m_IpVersion == IP_VERSION_4;
    if (!isV4 && m_Config.m_IpVersion != IP_VERSION_6)
        return {};
    m_Datagram = {m_Config, m_SequenceNumber, m_PacketTime};
    if (m_Config.m_EncapMode == ENCAP_MODE_RTP)
        ++m_SequenceNumber;

    if (!m_Buffer.IsSoleOwner())
        m_Buffer = ByteSlice(BUFFER_SIZE);
    size_t const overhead = isV4 ? FrameBuilder::UDP_IPV4_OVERHEAD : FrameBuilder::UDP_IPV6_OVERHEAD;
    return m_Buffer.Sub(overhead + GetRtpHeaderSize(m_Config), payloadSize);
}

/// Writes the headers in front of the payload.
void TsIpEncapsulator::SendPacket(ByteSlice const& payload)
{
    auto const& [config, sequenceNumber, firstPacketTime] = m_Datagram;
    uint64_t const time = config.m_Options[ENCAP_OPTION_LAST_PACKET_TIME] != 0 ? m_PacketTime : firstPacketTime;
    size_t const rtpHeaderSize = GetRtpHeaderSize(config);
    if (rtpHeaderSize != 0)
        FillRtpHeader(payload.data() - rtpHeaderSize, sequenceNumber, MicrosecondsToRtpTimestamp(time), config.m_Ssrc);

    if (config.m_IpVersion == IP_VERSION_4) {
        m_V4(FrameBuilder::StartUdpIpV4(m_Buffer, config, rtpHeaderSize + payload.size()), time);
    } else {
        IpV6Packet const packet = FrameBuilder::StartUdpIpV6(m_Buffer, config, rtpHeaderSize + payload.size());
        FrameBuilder::FinishUdpIpV6(packet);
        m_V6(packet, time);
    }
}

} // namespace Vyr
