#include <vyr/net/ipmx/IpmxOutput.h>

#include <vyr/net/socket/AddressResolution.h>

namespace Vyr {

IpmxOutput::~IpmxOutput() = default;

bool IpmxOutput::Configure(IpmxCommonConfig_t const& config)
{
    m_Video.Configure(config.m_Video);
    m_Audio.Configure(config.m_Audio);
    return true;
}

void IpmxOutput::TranslateEncapConfig(IpPayloadReceive::IpConfig_t const& ip, EncapConfig_t& config)
{
    config.m_IpVersion = ip.m_IpVersion;
    config.m_SrcMac = GetNicMacAddress(ip.m_Nic);
    config.m_SrcIpV4 = GetNicIpAddress(ip.m_Nic);
    if (ip.m_IpV4Group.IsMulticast())
        config.m_DstMac = GetMulticastMacAddress(ip.m_IpV4Group);
    config.m_DstIpV4 = ip.m_IpV4Group;
    config.m_DstIpV6 = ip.m_IpV6Group;
    config.m_DstPort = ip.m_Port;
    config.m_EncapMode = ENCAP_MODE_RTP;
    config.m_Ssrc = 0;
}

void IpmxOutput::SendVideoPacket(RtpPacket const& packet)
{
    m_Video.SendRtp(packet, Qen::Time::GetTicks1M());
}

void IpmxOutput::SendAudioPacket(RtpPacket const& packet)
{
    auto const* const arrived = packet.AsArrival();
    m_Audio.SendRtp(packet, arrived != nullptr ? arrived->GetArrivalTimestamp() : Qen::Time::GetTicks1M());
}

IpmxOutput::Medium::Medium()
{
    m_Rtp.SubscribeEthFrame({this, &Medium::SendFrame});
    m_Rtcp.SubscribeEthFrame({this, &Medium::SendFrame});
}

void IpmxOutput::Medium::Configure(IpPayloadReceive::IpConfig_t const& ip)
{
    EncapConfig_t config;
    TranslateEncapConfig(ip, config);
    for (RtpNetEncapsulator* encapsulator : {&m_Rtp, &m_Rtcp}) {
        config.m_SrcPort = config.m_DstPort;
        encapsulator->ConfigureEncapsulator(config);
        ++config.m_DstPort;
    }
}

void IpmxOutput::Medium::SetOutput(std::shared_ptr<NetOutputIf> output)
{
    if (output)
        m_Output = std::move(output);
}

void IpmxOutput::Medium::SendRtcp(RtcpPacket const& packet)
{
    m_Rtcp.AddPacket(RtpPacket(packet.GetData()), Qen::Time::GetTicks1M());
}

void IpmxOutput::Medium::SendFrame(EthFrame const& frame)
{
    if (m_Output)
        m_Output->SendFrame(frame);
}

} // namespace Vyr
