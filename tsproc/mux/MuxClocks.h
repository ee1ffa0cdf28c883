#pragma once

#include <vyr/foundation/time/Stc.h>
#include <vyr/ts/packet/TsPacket.h>

#include <bitset>
#include <map>
#include <vector>

namespace Vyr {

/// The multiplexer's clock references: when they are due, and what they say.
///
/// A program's PCR is one reading of its clock plus the time that the packets since then take at the nominal bitrate.
/// The clock is read anew only when the two have drifted 100 ms apart.
class MuxClocks {
public:
    /// Forgets every reading.
    void Configure(uint64_t bitrate, uint32_t intervalMs);
    /// Forgets every program; the next ones' PCRs keep the interval.
    void Clear();
    /// The cycle goes on, so that the other programs' PCRs keep their interval.
    void SetClock(unsigned programKey, uint16_t pcrPid, Stc const* clock);
    /// Forgets the program's reading; its next PCR reads the clock anew. The cycle goes on.
    void Restart(unsigned programKey);
    /// Moves the program's line by `step` (modulo the PCR's range) from its next PCR on, which marks the discontinuity;
    /// false when there is no line to move.
    bool Shift(unsigned programKey, Pcr const& step);
    /// Makes the program's PCR the next packet due; false when the program sends none.
    bool SendSoon(unsigned programKey);

    /// The next packet of a cycle that is due, or null.
    TsPacket* TakeDuePacket();
    /// How many packets may leave before a PCR is due.
    uint64_t GetPacketsBeforeDue() const;
    /// Moves the position on; every packet that leaves must be counted.
    void CountPackets(uint64_t count) { m_Position += count; }
    /// Where the stream stands, in microseconds at the bitrate of each stretch since the first packet: what the
    /// receivers' measures of repetition go by, whenever the packets really left.
    uint64_t GetStreamTime() const;
    /// Writes the PCR of the packet at the current position, which leaves `overduePackets` later than it should.
    /// With `keepLine`, the clock is not read: the PCR goes on from the last reading whatever the clock says. True when
    /// the PCR goes on from a new reading.
    bool Stamp(TsPacket& packet, unsigned programKey, Pcr const& delay, uint64_t overduePackets, bool keepLine);
    /// What a PCR of the program at the current position would say; invalid before its first.
    Pcr GetPcrNow(unsigned programKey, Pcr const& delay) const;

private:
    struct Timeline_t {
        Stc const* clock = nullptr;
        TsPacket packet;
        Pcr reference;
        uint64_t referencePosition = 0;
        Pcr delay; ///< of the last PCR
        bool isShifted = false;
    };

    void RestartCycle();

    uint64_t m_Bitrate = 0;
    uint64_t m_PacketInterval = 0;
    uint64_t m_Position = 0;
    uint64_t m_CyclePosition = 0;
    uint64_t m_RatePosition = 0;   ///< where the bitrate was last set
    uint64_t m_RateStreamTime = 0; ///< and the stream time there
    std::map<unsigned, Timeline_t> m_Timelines;
    std::map<unsigned, Timeline_t>::iterator m_NextOfCycle = m_Timelines.end();
    std::vector<unsigned> m_Soon;                  ///< programs whose PCR goes ahead of the cycle
    std::bitset<TsPacket::PID_COUNT> m_HasSentPcr; ///< outlives program maps, as the receivers' clocks do
};

} // namespace Vyr
