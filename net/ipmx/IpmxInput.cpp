#include <vyr/net/ipmx/IpmxInput.h>

namespace Vyr {
namespace {

constexpr int RTP_SOCKET_BUFFER_SIZE = 6 << 20;

bool HasHeader(RtpPacket const& packet)
{
    return packet.IsValid();
}

bool HasHeader(RtcpPacket const& packet)
{
    return packet.GetData().size() >= RtcpPacket::HEADER_SIZE;
}

IpPayloadReceive::IpConfig_t OnNextPort(IpPayloadReceive::IpConfig_t config)
{
    ++config.m_Port;
    return config;
}

} // namespace

template <typename Packet, void (IpmxInput::*RECEIVE)(Packet const&)>
void IpmxInput::PutDatagram(ByteSlice datagram, uint64_t)
{
    Packet const packet(std::move(datagram));
    if (HasHeader(packet))
        (this->*RECEIVE)(packet);
    AddBytes(packet.GetData().size());
}

IpmxInput::IpmxInput()
{
    m_Receivers[VIDEO_RTP].Subscribe({this, &IpmxInput::PutDatagram<RtpPacket, &IpmxInput::ReceiveVideoRtp>});
    m_Receivers[VIDEO_RTCP].Subscribe({this, &IpmxInput::PutDatagram<RtcpPacket, &IpmxInput::ReceiveVideoRtcp>});
    m_Receivers[AUDIO_RTP].Subscribe({this, &IpmxInput::PutDatagram<RtpPacket, &IpmxInput::ReceiveAudioRtp>});
    m_Receivers[AUDIO_RTCP].Subscribe({this, &IpmxInput::PutDatagram<RtcpPacket, &IpmxInput::ReceiveAudioRtcp>});
    m_Receivers[VIDEO_RTP].SetSocketBufferSize(RTP_SOCKET_BUFFER_SIZE);
    m_Receivers[AUDIO_RTP].SetSocketBufferSize(RTP_SOCKET_BUFFER_SIZE);
}

bool IpmxInput::Configure(IpmxCommonConfig_t const& config)
{
    bool hasSocket = m_Receivers[VIDEO_RTP].ConfigureIp(config.m_Video);
    hasSocket |= m_Receivers[VIDEO_RTCP].ConfigureIp(OnNextPort(config.m_Video));
    hasSocket |= m_Receivers[AUDIO_RTP].ConfigureIp(config.m_Audio);
    hasSocket |= m_Receivers[AUDIO_RTCP].ConfigureIp(OnNextPort(config.m_Audio));
    return hasSocket;
}

void IpmxInput::Start()
{
    for (IpPayloadReceive& receiver : m_Receivers)
        receiver.Start();
}

void IpmxInput::Stop()
{
    for (IpPayloadReceive& receiver : m_Receivers)
        receiver.Stop();
}

void IpmxInput::SendIgmpJoin()
{
    for (IpPayloadReceive& receiver : m_Receivers)
        receiver.SendIgmpJoin();
}

void IpmxInput::SendIgmpLeave()
{
    for (IpPayloadReceive& receiver : m_Receivers)
        receiver.SendIgmpLeave();
}

} // namespace Vyr
