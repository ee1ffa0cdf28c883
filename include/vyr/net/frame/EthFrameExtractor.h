#pragma once

#include <qen/Delegate.h>
#include <vyr/net/packet/EthFrame.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

/// Unwraps frames that are known to carry RTP in UDP over IPv4, without copying, on the calling thread.
///
/// It checks no protocol: any other frame yields some view within its bytes, which need not be a valid packet.
class VYR_API EthFrameExtractor {
public:
    using Listener = Qen::CFunctor<void(RtpPacket const&, uint64_t)>;

    void SubscribeRtpPacket(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void UnsubscribeRtpPacket(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

    /// `time` is only passed on.
    void ProcessEthFrame(EthFrame const& frame, uint64_t time);

private:
    Qen::CDelegate<void(RtpPacket const&, uint64_t)> m_Listeners;
};

} // namespace Vyr
