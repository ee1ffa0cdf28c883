#pragma once

#include <vyr/tsproc/mux/TsGeneratorQueue.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

namespace Vyr {

/// One PID of the multiplexer, as its producers see it. Thread-safe as far as TsGeneratorQueue is.
class MuxInput : public TsGeneratorQueue {
public:
    using Kind = TsTransportGenerator::StreamKind_e;

    MuxInput(unsigned pid, Kind kind) : TsGeneratorQueue(pid), m_Kind(kind) {}

    /// Notes the unit's DTS; true when this is video and that lies before the last one.
    bool GoesBackwards(AccessUnit const& unit);
    void ForgetDts() { m_LastVideoDts = Pcr(); }

    void AddUnit(AccessUnit const& unit);
    /// Queues a copy without a PCR.
    void AddCopy(TsPacket const& packet);

private:
    TsPacket AllocatePacket();

    Kind const m_Kind;
    std::atomic<Pcr> m_LastVideoDts{};
    std::mutex m_SpareMutex;
    ByteSlice m_Spare; ///< what is left of the buffer that copies are cut from
};

} // namespace Vyr
