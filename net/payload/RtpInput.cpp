#include <vyr/net/payload/RtpInput.h>

namespace Vyr {

void RtpInput::Subscribe(RtpListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_RtpSubscribers.Subscribe(listener);
}

void RtpInput::Unsubscribe(RtpListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_RtpSubscribers.Unsubscribe(listener);
}

void RtpInput::SubscribeRtcp(RtcpListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_RtcpSubscribers.Subscribe(listener);
}

void RtpInput::UnsubscribeRtcp(RtcpListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_RtcpSubscribers.Unsubscribe(listener);
}

void RtpInput::SendPacket(RtpPacket const& packet)
{
    AddBytes(packet.GetData().size());
    std::lock_guard const lock(m_Mutex);
    m_RtpSubscribers(packet);
    SendRtcpPacket(packet);
}

void RtpInput::SendRtcpPacket(RtpPacket const& packet)
{
    if (!m_RtcpSubscribers.IsEmpty())
        m_RtcpSubscribers(RtcpPacket(packet.GetData()));
}

} // namespace Vyr
