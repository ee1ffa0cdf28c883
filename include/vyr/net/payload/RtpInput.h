#pragma once

#include <qen/Delegate.h>
#include <vyr/foundation/input/Input.h>
#include <vyr/net/packet/RtcpPacket.h>
#include <vyr/net/packet/RtpPacket.h>

#include <mutex>

namespace Vyr {

/// Base of a source of RTP packets that the host implements. Every packet goes to the RTP subscribers and then, as the
/// same bytes, to the RTCP subscribers.
///
/// Thread-safe. Subscribers run under the input's lock: none is running once it has been unsubscribed, and none may
/// change the subscriptions.
class VYR_API RtpInput : public Input {
public:
    using RtpListener = Qen::CFunctor<void(RtpPacket const&)>;
    using RtcpListener = Qen::CFunctor<void(RtcpPacket const&)>;

    virtual void Subscribe(RtpListener const& listener);
    virtual void Unsubscribe(RtpListener const& listener);
    virtual void SubscribeRtcp(RtcpListener const& listener);
    virtual void UnsubscribeRtcp(RtcpListener const& listener);

protected:
    /// Counts the packet's bytes and delivers it.
    void SendPacket(RtpPacket const& packet);
    /// The second half of SendPacket's delivery, which takes no lock and counts nothing.
    void SendRtcpPacket(RtpPacket const& packet);

private:
    Qen::CDelegate<void(RtpPacket const&)> m_RtpSubscribers;
    Qen::CDelegate<void(RtcpPacket const&)> m_RtcpSubscribers;
    std::mutex m_Mutex;
};

} // namespace Vyr
