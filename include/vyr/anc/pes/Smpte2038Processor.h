#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/anc/pes/Smpte2038Defragmenter.h>

#include <vector>

namespace Vyr {

/// Turns the fragments of an SMPTE ST 2038 stream into one container of ancillary packets for each PTS. A container
/// leaves when the first packet with another PTS comes, or on Drain.
///
/// One thread feeds it at a time. Listeners run on that thread, and may keep a copy of the container.
class VYR_API Smpte2038Processor : public Qen::CPublisher<void(AdpContainer const&)> {
public:
    /// Further packets with the same PTS go into another container.
    static constexpr size_t MAX_GROUP_SIZE = 8192;

    Smpte2038Processor();

    /// The input, to subscribe to a source of fragments. It does not keep the processor alive.
    Qen::CFunctor<void(Fragment const&)> GetSubscriber() { return {&m_Defragmenter, &Defragmenter::PutFragment}; }

    /// Takes an Smpte2038Au, and logs any other unit.
    void PutAu(AccessUnit const& unit);
    /// Hands on the packets held; with none, an empty container without a PTS.
    void Drain();

private:
    Smpte2038Defragmenter m_Defragmenter;
    Pcr m_GroupPts;
    std::vector<AncPacket_t> m_Group;
};

} // namespace Vyr
