#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncDefragmenter.h>
#include <vyr/anc/pes/Smpte2038Au.h>

namespace Vyr {

/// Gathers the ancillary packets of an SMPTE ST 2038 stream, without their stuffing, into Smpte2038Au units.
///
/// The packets gathered so far are handed on, each once, whenever a fragment ends between two of them: a PES packet may
/// thus give several units with its PTS, and one without a PTS takes the last. After a loss, nothing is handed on
/// before the next PES packet. A unit's bytes last for the callback.
class VYR_API Smpte2038Defragmenter : public AncDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

private:
    bool IsBetweenPackets() const { return m_PacketStart == GetCollectedSize(); }
    void CollectPacket(ByteView& input);
    void HandOn();

    /// Where the packet that is not yet complete begins in the unit.
    size_t m_PacketStart = 0;
};

} // namespace Vyr
