/*
 * Gathers the packets of successive access units into one container per PTS, and publishes it when
 * the PTS changes or the group is full.
 */
#include <vyr/anc/pes/Smpte2038Processor.h>

#include <qen/Log.h>

#include <utility>

namespace Vyr {

Smpte2038Processor::Smpte2038Processor()
{
    m_Defragmenter.Subscribe({this, &Smpte2038Processor::PutAu});
}

void Smpte2038Processor::PutAu(AccessUnit const& unit)
{
    auto const* const ancUnit = dynamic_cast<Smpte2038Au const*>(&unit);
    if (!ancUnit) {
        Qen::MyPrintf("Access unit not Smpte2038Au.");
        return;
    }
    for (auto& packet : ancUnit->Parse()) {
        if ((m_GroupPts.IsValid() && packet.pts != m_GroupPts) || m_Group.size() == MAX_GROUP_SIZE)
            Drain();
        m_GroupPts = packet.pts;
        m_Group.push_back(std::move(packet));
    }
}

void Smpte2038Processor::Drain()
{
    // Both members are reset before Publish runs, so the next packet starts a new group.
    Publish(AdpContainer(std::exchange(m_GroupPts, Pcr()), std::exchange(m_Group, {})));
}

} // namespace Vyr
