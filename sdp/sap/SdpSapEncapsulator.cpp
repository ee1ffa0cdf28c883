#include <vyr/sdp/sap/SdpSapEncapsulator.h>

#include <qen/Crc.h>

namespace Vyr {

void SdpSapEncapsulator::SetSdp(Sdp const& sdp)
{
    auto const session = sdp.GetSessionInfo();
    Sap sap(ByteSlice{});
    sap.Configure({.originatingSource = Qen::CIpAddress(session.originAddress),
                   .messageIdHash = Qen::Crc::Arc16(AsBytes(session.sessionId + session.sessionVersion)),
                   .description = sdp.GetMessage()});
    Publish(sap);
}

} // namespace Vyr
