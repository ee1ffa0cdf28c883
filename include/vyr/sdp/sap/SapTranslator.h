#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/sdp/sap/Sap.h>

namespace Vyr {

/// Passes one session's packets on together with its identifier, as SessionAnnouncer::SetSap takes them. Subscribers
/// run on the caller's thread.
class VYR_API SapTranslator : public Qen::CPublisher<void(uint64_t, Sap const&)> {
public:
    explicit SapTranslator(uint64_t id) : m_Id(id) {}

    void SetSap(Sap const& sap) { Publish(m_Id, sap); }

private:
    uint64_t m_Id;
};

} // namespace Vyr
