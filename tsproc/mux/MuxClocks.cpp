#include "tsproc/mux/MuxClocks.h"

#include <vyr/tsproc/timing/PacketTiming.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint64_t MAX_DRIFT = Pcr::CLOCK_FREQUENCY / 10;
/// A sender this late is still expected to catch up; beyond that its lateness counts as drift.
constexpr uint64_t MAX_LATENESS = Pcr::CLOCK_FREQUENCY;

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
    m_Bitrate = bitrate;
    m_PacketInterval = MicrosecondsToPackets(uint64_t{intervalMs} * 1000, bitrate);
    for (auto& [key, timeline] : m_Timelines)
        timeline.reference.SetInvalid();
    RestartCycle();
}

void MuxClocks::Clear()
{
    m_Timelines.clear();
    RestartCycle();
}

void MuxClocks::SetClock(unsigned programKey, uint16_t pcrPid, Stc const* clock)
{
    if (pcrPid != TsPacket::NULL_PID) // which announces a program without PCR
        m_Timelines.insert_or_assign(programKey, Timeline_t{clock, MakePcrPacket(pcrPid)});
    RestartCycle();
}

void MuxClocks::Restart(unsigned programKey)
{
    if (auto const entry = m_Timelines.find(programKey); entry != m_Timelines.end())
        entry->second.reference.SetInvalid();
    RestartCycle();
}

void MuxClocks::RestartCycle()
{
    m_NextOfCycle = m_Timelines.end();
    m_CyclePosition = m_Position;
}

TsPacket* MuxClocks::TakeDuePacket()
{
    // However short the interval, half of the slots are left to tables and media.
    if (m_NextOfCycle == m_Timelines.end() &&
        m_Position - m_CyclePosition >= std::max(m_PacketInterval, 2 * m_Timelines.size())) {
        m_NextOfCycle = m_Timelines.begin();
        m_CyclePosition = m_Position;
    }
    return m_NextOfCycle == m_Timelines.end() ? nullptr : &m_NextOfCycle++->second.packet;
}

void MuxClocks::Stamp(TsPacket& packet, unsigned programKey, Pcr const& delay, uint64_t overduePackets)
{
    auto const entry = m_Timelines.find(programKey);
    if (entry == m_Timelines.end() || !entry->second.clock)
        return;
    Timeline_t& timeline = entry->second;

    Pcr const lateness(std::min(PacketsToTicks(overduePackets, m_Bitrate), MAX_LATENESS));
    Pcr const slotTime = timeline.clock->GetCurrentTime() - lateness;
    Pcr time = timeline.reference + Pcr(PacketsToTicks(m_Position - timeline.referencePosition, m_Bitrate));
    bool const isNewReference = !timeline.reference.IsValid() || Pcr::AbsDiff(slotTime, time).GetValue() > MAX_DRIFT;
    if (isNewReference) {
        time = timeline.reference = slotTime;
        timeline.referencePosition = m_Position;
    }

    bool const delayChanged = std::exchange(timeline.delay, delay) != delay;
    packet.SetDiscontinuityIndicator((isNewReference || delayChanged) && m_HasSentPcr[packet.GetPid()]);
    m_HasSentPcr[packet.GetPid()] = true;
    WritePcr(packet, time - delay);
}

} // namespace Vyr
