#pragma once

#include <qen/Delegate.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

/// Splits a mixed RTP stream by payload type: 1 is H.264, 2 HEVC, 3 AAC and 4 metadata. Any other is dropped.
///
/// Subscribers run inside PutPacket.
class VYR_API RtpDistributer {
public:
    using Listener = Qen::CFunctor<void(RtpPacket const&)>;

    void SubscribeAvc(Listener const& listener) { m_Avc.Subscribe(listener); }
    void UnsubscribeAvc(Listener const& listener) { m_Avc.Unsubscribe(listener); }
    void SubscribeHevc(Listener const& listener) { m_Hevc.Subscribe(listener); }
    void UnsubscribeHevc(Listener const& listener) { m_Hevc.Unsubscribe(listener); }
    void SubscribeAac(Listener const& listener) { m_Aac.Subscribe(listener); }
    void UnsubscribeAac(Listener const& listener) { m_Aac.Unsubscribe(listener); }
    void SubscribeMetaData(Listener const& listener) { m_MetaData.Subscribe(listener); }
    void UnsubscribeMetaData(Listener const& listener) { m_MetaData.Unsubscribe(listener); }

    void PutPacket(RtpPacket const& packet);

private:
    using Listeners = Qen::CDelegate<void(RtpPacket const&)>;

    Listeners m_Avc;
    Listeners m_Hevc;
    Listeners m_Aac;
    Listeners m_MetaData;
};

} // namespace Vyr
