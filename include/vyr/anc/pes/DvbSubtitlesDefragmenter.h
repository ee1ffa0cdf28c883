#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncDefragmenter.h>

#include <cstdint>

namespace Vyr {

/// Gathers the subtitling segments of each PES packet (ETSI EN 300 743) into one access unit, which has a buffer of its
/// own. A packet that is malformed, cut short or that lost bytes on the way is dropped without a message.
class VYR_API DvbSubtitlesDefragmenter : public AncDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

private:
    /// Idle takes any fragment as the start of a PES packet; after a loss, only one that is known to begin one.
    enum class State_e {
        Idle,
        AwaitingPesPacket,
        AwaitingDataIdentifier,
        AwaitingStreamId,
        AwaitingSegment,
        InHeader,
        InData
    };

    /// Consumes from the front of the input, and returns the state after it.
    State_e Step(ByteView& input);
    void SendCompleteFrame();

    State_e m_State = State_e::Idle;
    size_t m_HeaderBytesDue = 0;
    uint16_t m_DataBytesDue = 0;
};

} // namespace Vyr
