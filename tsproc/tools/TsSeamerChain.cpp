/*
 * Joins streams so that the clock, time stamps and continuity counters run on across a seam.
 * TsSeamerChain copies each packet into m_Working, so that the links can alter it, and passes it
 * through the timestamp link, then the counter link, to SendPacket. After a seam the timestamp
 * link may hold packets back until a PCR of the new stream gives the offset, and then forwards
 * them together.
 */
#include <vyr/tsproc/tools/TsSeamerChain.h>

#include "tsproc/tools/Packets.h"
#include "tsproc/tools/PesTimestamps.h"

#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

constexpr uint64_t LONGEST_HOLD_US = 250'000;
/// Damaged PCRs can make any rate appear; this one bounds the memory held.
constexpr uint64_t HIGHEST_CREDIBLE_BITRATE = 1'000'000'000;

} // namespace

void TsSeamerLinkTimestamp::PutTsPacket(TsPacket& packet, bool seam)
{
    ++m_PacketsSincePcr;
    if (seam && m_Bitrate != 0)
        m_State = State_e::AwaitingSeamPcr;

    switch (m_State) {
    case State_e::AwaitingReference:
        TakeReference(packet);
        Forward(packet, seam);
        break;
    case State_e::Running:
        MeasureRate(packet);
        ApplyOffset(packet);
        Forward(packet, false);
        break;
    case State_e::AwaitingSeamPcr: Hold(packet); break;
    }
}

Pcr TsSeamerLinkTimestamp::ReadReferencePcr(TsPacket const& packet) const
{
    return packet.GetPid() == m_PcrPid ? ReadPcr(packet) : Pcr();
}

void TsSeamerLinkTimestamp::TakeReference(TsPacket const& packet)
{
    m_LastPcr = ReadPcr(packet);
    if (!m_LastPcr.IsValid())
        return;
    m_PcrPid = packet.GetPid();
    m_PacketsSincePcr = 0;
    m_Offset = Pcr(0);
    m_State = State_e::Running;
}

void TsSeamerLinkTimestamp::MeasureRate(TsPacket const& packet)
{
    Pcr const pcr = ReadReferencePcr(packet);
    // m_LastPcr is in output time, hence the added offset. A repeated PCR is skipped, as no time
    // has passed to measure a rate over.
    if (!pcr.IsValid() || pcr + m_Offset == m_LastPcr)
        return;
    Pcr const previous = std::exchange(m_LastPcr, pcr + m_Offset);
    m_Bitrate = PacketsToBitrate(std::exchange(m_PacketsSincePcr, 0), (m_LastPcr - previous).GetValue());
}

// Waits for a PCR on the reference PID, but for no more than LONGEST_HOLD_US of packets: at
// 6,016,000 bit/s, 1000 may be held, and one more without that PCR gives up the seam.
void TsSeamerLinkTimestamp::Hold(TsPacket const& packet)
{
    // The chain reuses its working packet for the next input, so a copy is held.
    m_Held.emplace_back().CopyFrom(packet);
    if (Pcr const pcr = ReadReferencePcr(packet); pcr.IsValid())
        CloseSeam(pcr);
    else if (m_Held.size() > MicrosecondsToPackets(LONGEST_HOLD_US, std::min(m_Bitrate, HIGHEST_CREDIBLE_BITRATE)))
        AbandonSeam();
}

void TsSeamerLinkTimestamp::CloseSeam(Pcr const& pcr)
{
    // Runs the old clock on at the old rate, with the held packets counted: from 1,000,000 with
    // 270,000 ticks due, a new PCR of 5,000,000 leaves as 1,270,000.
    m_LastPcr += Pcr(PacketsToTicks(std::exchange(m_PacketsSincePcr, 0), m_Bitrate));
    m_Offset = m_LastPcr - pcr;
    m_State = State_e::Running;
    for (bool first = true; TsPacket & packet : std::exchange(m_Held, {})) {
        ApplyOffset(packet);
        Forward(packet, std::exchange(first, false));
    }
}

void TsSeamerLinkTimestamp::AbandonSeam()
{
    m_State = State_e::AwaitingReference;
    // Must be 0 before the replay, or the seam flag on the first packet would start the holding
    // again.
    m_Bitrate = 0;
    for (bool first = true; TsPacket & packet : std::exchange(m_Held, {}))
        PutTsPacket(packet, std::exchange(first, false));
}

void TsSeamerLinkTimestamp::ApplyOffset(TsPacket& packet) const
{
    if (m_Offset.GetValue() == 0)
        return;
    if (Pcr const pcr = ReadPcr(packet); pcr.IsValid())
        WritePcr(packet, pcr + m_Offset);
    if (auto header = FindPesTimestamps(packet)) {
        header->SetPts((Pcr(header->GetPts(), 0) + m_Offset).GetBase());
        if (header->HasDts())
            header->SetDts((Pcr(header->GetDts(), 0) + m_Offset).GetBase());
    }
}

void TsSeamerLinkCc::PutTsPacket(TsPacket& packet, bool seam)
{
    if (seam)
        for (CcState& state : m_States)
            state.realign = state.seen;

    if (uint16_t const pid = packet.GetPid(); pid != TsPacket::NULL_PID) {
        CcState& state = m_States[pid];
        // The last counter is the one sent out: after 9, an incoming 3 with a payload must leave
        // as 10, so the offset becomes 7.
        if (state.realign)
            state.offset = (NextContinuityCounter(state.last, packet) - packet.GetContinuityCounter()) & 0x0F;
        state.seen = true;
        state.realign = false;
        state.last = (packet.GetContinuityCounter() + state.offset) & 0x0F;
        packet.SetContinuityCounter(state.last);
    }
    Forward(packet, seam);
}

TsSeamerChain::TsSeamerChain()
{
    m_TimestampLink.Connect({&m_CcLink, &TsSeamerLinkCc::PutTsPacket});
    m_CcLink.Connect({this, &TsSeamerChain::SendPacket});
}

void TsSeamerChain::PutTsPacket(TsPacket const& packet)
{
    m_Working.CopyFrom(packet);
    m_TimestampLink.PutTsPacket(m_Working, std::exchange(m_Seam, false));
}

} // namespace Vyr
