/*
 * Pairs one PTS with the ancillary packets that belong to it; the getter and the setter copy the
 * whole list, so a caller's changes need SetAncPackets to take effect.
 */
#include <vyr/anc/core/AdpContainer.h>

#include <utility>

namespace Vyr {

AdpContainer::AdpContainer(Pcr const& pts, std::vector<AncPacket_t> packets) : m_Pts(pts), m_Packets(std::move(packets))
{}

AdpContainer::~AdpContainer() = default;

std::vector<AncPacket_t> AdpContainer::GetAncPackets() const
{
    return m_Packets;
}

void AdpContainer::SetAncPackets(std::vector<AncPacket_t> const& packets)
{
    m_Packets = packets;
}

void AdpContainer::SetPts(Pcr const& pts)
{
    m_Pts = pts;
}

std::unique_ptr<AdpContainer> AdpContainer::Clone() const
{
    return std::make_unique<AdpContainer>(*this);
}

} // namespace Vyr
