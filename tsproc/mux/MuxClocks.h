#pragma once

#include <vyr/foundation/time/Stc.h>
#include <vyr/ts/packet/TsPacket.h>

#include <bitset>
#include <map>

namespace Vyr {

/// The multiplexer's clock references: when they are due, and what they say.
///
/// A program's PCR is one reading of its clock plus the time that the packets since then take at the nominal bitrate.
/// The clock is read anew only when the two have drifted 100 ms apart.
class MuxClocks {
public:
    /// Forgets every reading.
    void Configure(uint64_t bitrate, uint32_t intervalMs);
    void Clear();
    void SetClock(unsigned programKey, uint16_t pcrPid, Stc const* clock);
    /// Forgets the program's reading.
    void Restart(unsigned programKey);

    /// The next packet of a cycle that is due, or null.
    TsPacket* TakeDuePacket();
    /// Moves the position on; every packet that leaves must be counted.
    void CountPackets(uint64_t count) { m_Position += count; }
    /// Writes the PCR of the packet at the current position, which leaves `overduePackets` later than it should.
    void Stamp(TsPacket& packet, unsigned programKey, Pcr const& delay, uint64_t overduePackets);

private:
    struct Timeline_t {
        Stc const* clock = nullptr;
        TsPacket packet;
        Pcr reference;
        uint64_t referencePosition = 0;
        Pcr delay; ///< of the last PCR
    };

    void RestartCycle();

    uint64_t m_Bitrate = 0;
    uint64_t m_PacketInterval = 0;
    uint64_t m_Position = 0;
    uint64_t m_CyclePosition = 0;
    std::map<unsigned, Timeline_t> m_Timelines;
    std::map<unsigned, Timeline_t>::iterator m_NextOfCycle = m_Timelines.end();
    std::bitset<TsPacket::PID_COUNT> m_HasSentPcr; ///< outlives program maps, as the receivers' clocks do
};

} // namespace Vyr
