/*
 * Checks continuity counters, PCRs and the steps between PTS or DTS values, and reports errors to
 * m_Listeners with the PID. State is kept per PID, and a new value replaces the old one even when
 * it fails, so the next is judged against the latest. m_PacketCount runs over the packets of all
 * PIDs and serves as the clock for the PCR check.
 */
#include <vyr/tsproc/tools/TsAnalyzer.h>

#include "tsproc/tools/Packets.h"
#include "tsproc/tools/PesTimestamps.h"

#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

/// The 500 ns of ISO/IEC 13818-1, 2.4.2.2, rounded up.
constexpr uint64_t PCR_TOLERANCE = 14;
constexpr uint64_t SMALLEST_STEP = Pcr::BASE_FREQUENCY / 1000;
constexpr uint64_t LARGEST_STEP = Pcr::BASE_FREQUENCY;

/// Stores the time stamp, and tells whether it lies a plausible step from the one before.
bool Advance(Pcr& last, uint64_t timestamp)
{
    Pcr const previous = std::exchange(last, Pcr(timestamp, 0));
    if (!previous.IsValid())
        return true;
    // The difference has no sign, since PTS values may go back where frames are reordered; a
    // repeated value gives 0 and fails.
    uint64_t const step = Pcr::AbsDiff(previous, last).GetBase();
    return step >= SMALLEST_STEP && step <= LARGEST_STEP;
}

} // namespace

void TsAnalyzer::PutTsPacket(TsPacket const& packet)
{
    CheckContinuity(packet);
    CheckPcr(packet);
    CheckPtsDts(packet);
    ++m_PacketCount;
}

void TsAnalyzer::CheckContinuity(TsPacket const& packet)
{
    uint16_t const pid = packet.GetPid();
    if (pid == TsPacket::NULL_PID)
        return;
    auto const previous = std::exchange(m_Counters[pid], packet.GetContinuityCounter());
    if (previous && packet.GetContinuityCounter() != NextContinuityCounter(*previous, packet))
        m_Listeners({EventType_e::ContinuityError, pid});
}

void TsAnalyzer::CheckPcr(TsPacket const& packet)
{
    Pcr const pcr = ReadPcr(packet);
    if (!pcr.IsValid())
        return;

    PcrState_t& state = m_PcrStates[packet.GetPid()];
    uint64_t const packets = m_PacketCount - state.packetIndex;
    // A rate needs two PCRs, so the third is the earliest that can be checked. If those two lay
    // 1000 packets and 540,000 ticks apart, a PCR 500 packets later is expected 270,000 ticks on.
    if (state.bitrate != 0) {
        Pcr const predicted = state.pcr + Pcr(PacketsToTicks(packets, state.bitrate));
        if (Pcr::AbsDiff(predicted, pcr).GetValue() > PCR_TOLERANCE)
            m_Listeners({EventType_e::PcrError, packet.GetPid()});
    }
    state = {pcr, m_PacketCount, state.pcr.IsValid() ? PacketsToBitrate(packets, (pcr - state.pcr).GetValue()) : 0};
}

void TsAnalyzer::CheckPtsDts(TsPacket const& packet)
{
    auto const header = FindPesTimestamps(packet);
    if (!header)
        return;

    PtsDtsState_t& state = m_PtsDtsStates[packet.GetPid()];
    if (!Advance(state.pts, header->GetPts()))
        m_Listeners({EventType_e::PtsError, packet.GetPid()});
    if (state.dts == Pcr(0)) // stands for none
        state.dts.SetInvalid();
    if (header->HasDts() && !Advance(state.dts, header->GetDts()))
        m_Listeners({EventType_e::DtsError, packet.GetPid()});
}

} // namespace Vyr
