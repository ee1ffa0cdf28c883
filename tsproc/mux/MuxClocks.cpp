/*
 * Decides by packet count when each program's PCR packet is due, and works out the value it
 * carries. TakeDuePacket and GetPacketsBeforeDue measure from m_CyclePosition, Stamp and GetPcrNow
 * from a timeline's own referencePosition, so all of them rely on CountPackets having moved
 * m_Position. Nothing here locks, so calls must not overlap.
 */
#include "tsproc/mux/MuxClocks.h"

#include <vyr/tsproc/timing/PacketTiming.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint64_t MAX_DRIFT = Pcr::CLOCK_FREQUENCY / 10;

constexpr uint64_t Excess(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

TsPacket MakePcrPacket(uint16_t pid)
{
    TsPacket packet;
    packet.InitHeader(pid, false);
    packet.BuildAdaptationFieldAndPayload({});
    packet.SetPcrFlag(true);
    WritePcr(packet, Pcr(0));
    return packet;
}

} // namespace

void MuxClocks::Configure(uint64_t bitrate, uint32_t intervalMs)
{
    // Must precede the assignments below: it closes the stretch since the last change at the old
    // bitrate, which the new one would rescale.
    m_RateStreamTime = GetStreamTime();
    m_RatePosition = m_Position;
    m_Bitrate = bitrate;
    m_PacketInterval = MicrosecondsToPackets(uint64_t{intervalMs} * 1000, bitrate);
    // Packets counted from an old reference would be converted at the new bitrate, so every line
    // starts again from a clock reading.
    for (auto& [key, timeline] : m_Timelines)
        timeline.reference.SetInvalid();
    RestartCycle();
}

uint64_t MuxClocks::GetStreamTime() const
{
    return m_RateStreamTime + BytesToMicroseconds((m_Position - m_RatePosition) * TsPacket::SIZE, m_Bitrate);
}

/// The cycle keeps its place, so that no PCR comes later for the change; one under way begins again at once.
void MuxClocks::Clear()
{
    // Read before clear(), which invalidates an iterator to an element.
    bool const isUnderWay = m_NextOfCycle != m_Timelines.end();
    m_Timelines.clear();
    m_NextOfCycle = m_Timelines.end();
    m_Soon.clear();
    // At position 1000 with an interval of 40 the start becomes 960, so a cycle of up to 20
    // programs is due immediately; min() keeps the subtraction from wrapping.
    if (isUnderWay)
        m_CyclePosition = m_Position - std::min(m_Position, m_PacketInterval);
}

// Replacing a known key keeps its map node, so m_NextOfCycle stays valid. The clock is not owned
// and must outlive the entry.
void MuxClocks::SetClock(unsigned programKey, uint16_t pcrPid, Stc const* clock)
{
    if (pcrPid != TsPacket::NULL_PID) // which announces a program without PCR
        m_Timelines.insert_or_assign(programKey, Timeline_t{clock, MakePcrPacket(pcrPid)});
}

void MuxClocks::Restart(unsigned programKey)
{
    if (auto const entry = m_Timelines.find(programKey); entry != m_Timelines.end())
        entry->second.reference.SetInvalid();
}

bool MuxClocks::Shift(unsigned programKey, Pcr const& step)
{
    auto const entry = m_Timelines.find(programKey);
    if (entry == m_Timelines.end() || !entry->second.reference.IsValid())
        return false;
    // Unless keepLine is set, Stamp still compares the moved line with the clock, so a step beyond
    // MAX_DRIFT lasts only if the clock moved too.
    entry->second.reference += step;
    entry->second.isShifted = true;
    return true;
}

bool MuxClocks::SendSoon(unsigned programKey)
{
    if (!m_Timelines.contains(programKey))
        return false;
    if (std::find(m_Soon.begin(), m_Soon.end(), programKey) == m_Soon.end())
        m_Soon.push_back(programKey);
    return true;
}

void MuxClocks::RestartCycle()
{
    m_NextOfCycle = m_Timelines.end();
    m_CyclePosition = m_Position;
    // TakeDuePacket looks these keys up with at(), which throws for an unknown one.
    std::erase_if(m_Soon, [this](unsigned key) { return !m_Timelines.contains(key); });
}

TsPacket* MuxClocks::TakeDuePacket()
{
    // However short the interval, half of the slots are left to tables and media.
    if (m_NextOfCycle == m_Timelines.end() &&
        m_Position - m_CyclePosition >= std::max(m_PacketInterval, 2 * m_Timelines.size())) {
        m_NextOfCycle = m_Timelines.begin();
        // Taken as the cycle starts, so its own PCRs count towards the next interval: 3 programs
        // with an interval of 4 start every 6 packets.
        m_CyclePosition = m_Position;
    }
    if (m_NextOfCycle != m_Timelines.end())
        return &m_NextOfCycle++->second.packet;
    if (m_Soon.empty())
        return nullptr;
    unsigned const key = m_Soon.front();
    m_Soon.erase(m_Soon.begin());
    return &m_Timelines.at(key).packet;
}

uint64_t MuxClocks::GetPacketsBeforeDue() const
{
    if (m_Timelines.empty())
        return UINT64_MAX;
    if (m_NextOfCycle != m_Timelines.end() || !m_Soon.empty())
        return 0;
    // Must use the same threshold as TakeDuePacket; an overdue cycle gives 0.
    return Excess(std::max(m_PacketInterval, 2 * m_Timelines.size()), m_Position - m_CyclePosition);
}

Pcr MuxClocks::GetPcrNow(unsigned programKey, Pcr const& delay) const
{
    auto const entry = m_Timelines.find(programKey);
    if (entry == m_Timelines.end() || !entry->second.reference.IsValid())
        return {};
    Timeline_t const& timeline = entry->second;
    return timeline.reference + Pcr(PacketsToTicks(m_Position - timeline.referencePosition, m_Bitrate)) - delay;
}

bool MuxClocks::Stamp(TsPacket& packet, unsigned programKey, Pcr const& delay, uint64_t overduePackets, bool keepLine)
{
    auto const entry = m_Timelines.find(programKey);
    if (entry == m_Timelines.end() || !entry->second.clock)
        return false;
    Timeline_t& timeline = entry->second;

    Pcr time = timeline.reference + Pcr(PacketsToTicks(m_Position - timeline.referencePosition, m_Bitrate));
    bool isNewReference = !timeline.reference.IsValid();
    Pcr slotTime;
    if (isNewReference || !keepLine) {
        Pcr const lateness(PacketsToTicks(overduePackets, m_Bitrate));
        // The clock's time when the packet should have left, so that a late sender does not look
        // like drift.
        slotTime = timeline.clock->GetCurrentTime() - lateness;
        isNewReference |= Pcr::AbsDiff(slotTime, time).GetValue() > MAX_DRIFT;
    }
    if (isNewReference) {
        time = timeline.reference = slotTime;
        timeline.referencePosition = m_Position;
    }

    bool const delayChanged = std::exchange(timeline.delay, delay) != delay;
    // Cleared even when a new reference marks the discontinuity already, or the next PCR would be
    // marked again.
    bool const isShifted = std::exchange(timeline.isShifted, false);
    // Tests the PID's bit before it is set below: a first PCR has no earlier one to break with.
    packet.SetDiscontinuityIndicator((isNewReference || isShifted || delayChanged) && m_HasSentPcr[packet.GetPid()]);
    m_HasSentPcr[packet.GetPid()] = true;
    WritePcr(packet, time - delay);
    return isNewReference;
}

} // namespace Vyr
