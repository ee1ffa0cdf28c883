#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/sdp/model/Sdp.h>
#include <vyr/sdp/sap/Sap.h>

namespace Vyr {

/// Turns session descriptions into SAP announcements. Subscribers run on the caller's thread and may keep the packet.
class VYR_API SdpSapEncapsulator : public Qen::CPublisher<void(Sap const&)> {
public:
    /// The message identifier hash depends on the session id and version alone.
    void SetSdp(Sdp const& sdp);
};

} // namespace Vyr
