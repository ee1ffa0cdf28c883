#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncPacket.h>
#include <vyr/foundation/time/Pcr.h>

#include <memory>
#include <vector>

namespace Vyr {

/// A presentation time with the ancillary data packets that belong to it. Copies share the packets' user data.
///
/// A derived container may rebuild its packets when its time is set, so keep a received one with Clone.
class VYR_API AdpContainer {
public:
    AdpContainer() = default;
    AdpContainer(Pcr const& pts, std::vector<AncPacket_t> packets);
    AdpContainer(AdpContainer const&) = default;
    AdpContainer(AdpContainer&&) = default;
    AdpContainer& operator=(AdpContainer const&) = default;
    AdpContainer& operator=(AdpContainer&&) = default;
    virtual ~AdpContainer();

    virtual std::vector<AncPacket_t> GetAncPackets() const;
    virtual void SetAncPackets(std::vector<AncPacket_t> const& packets);

    Pcr GetPts() const { return m_Pts; }
    /// Leaves the time stamps inside the packets as they are.
    virtual void SetPts(Pcr const& pts);

    /// A copy of the same dynamic type.
    virtual std::unique_ptr<AdpContainer> Clone() const;

private:
    Pcr m_Pts;
    std::vector<AncPacket_t> m_Packets;
};

} // namespace Vyr
