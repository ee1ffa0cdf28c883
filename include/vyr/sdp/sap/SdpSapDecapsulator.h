#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/sdp/model/Sdp.h>
#include <vyr/sdp/sap/Sap.h>

namespace Vyr {

/// Turns SAP announcements into session descriptions. Subscribers run on the caller's thread and copy what they keep.
class VYR_API SdpSapDecapsulator : public Qen::CPublisher<void(Sdp const&)> {
public:
    /// Delivers one description for every packet. That of a deletion (Sap::IsDeletion) usually holds only the origin
    /// of the session withdrawn; a packet without a readable description gives one with the defaults.
    void SetSap(Sap const& sap);
};

} // namespace Vyr
