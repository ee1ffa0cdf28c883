#include <vyr/net/frame/RtpEncapsulator.h>

#include "net/frame/FrameBuilder.h"
#include <qen/Log.h>

namespace Vyr {

void RtpIpEncapsulator::AddPacket(RtpPacket const& packet, uint64_t time)
{
    ByteView const bytes = packet.GetData();
    if (bytes.size() > MTU - FrameBuilder::UDP_IPV4_OVERHEAD) {
        Qen::MyPrintf("RtpIpEncapsulator::AddPacket() RTP packet too large (%zu bytes)\n", bytes.size());
        return;
    }
    IpPacket const ipPacket = FrameBuilder::StartUdpIpV4(m_Buffer, m_Config, bytes.size());
    std::ranges::copy(bytes, FrameBuilder::GetUdpPayload(ipPacket).begin());
    m_Listeners(ipPacket, time);
}

RtpNetEncapsulator::RtpNetEncapsulator()
{
    m_IpStage.SubscribeIpPacketTimeStamp({this, &RtpNetEncapsulator::AddIpPacket});
}

void RtpNetEncapsulator::ConfigureEncapsulator(EncapConfig_t const& config)
{
    m_Config = config;
    IpEncapConfig_t ipConfig;
    TranslateIpConfig(config, ipConfig);
    m_IpStage.ConfigureIpEncapsulator(ipConfig);
}

void RtpNetEncapsulator::AddIpPacket(IpPacket const& packet, uint64_t time)
{
    m_Listeners(FrameBuilder::MakeEthFrame(m_Config, EthFrame::TYPE_IPV4, packet.GetData(), time));
}

void RtpNetEncapsulator::TranslateIpConfig(EncapConfig_t const& source, IpEncapConfig_t& target)
{
    target.m_SrcIpV4 = source.m_SrcIpV4;
    target.m_SrcPort = source.m_SrcPort;
    target.m_DstIpV4 = source.m_DstIpV4;
    target.m_DstPort = source.m_DstPort;
    target.m_EncapMode = ENCAP_MODE_RTP;
    target.m_Ssrc = source.m_Ssrc;
    target.m_Options = source.m_Options;
}

} // namespace Vyr
