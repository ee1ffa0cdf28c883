#include <vyr/tsproc/tools/TsTimestampAdjuster.h>

#include <qen/Log.h>
#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

constexpr uint64_t EXPIRY_US = 250'000;

} // namespace

void TsTimestampAdjuster::SetBitrate(uint64_t bitrate)
{
    m_Bitrate = bitrate;
    m_ExpiryLimit = MicrosecondsToPackets(EXPIRY_US, bitrate);
    for (auto& [pid, state] : m_States)
        state.remainder = 0; // a fraction of a tick, which the old rate counted in its own units
}

void TsTimestampAdjuster::PutTsPacket(TsPacket const& packet, uint64_t time)
{
    if (m_PacketCount - m_OldestIndex > m_ExpiryLimit)
        RemoveExpiredPids();
    ++m_PacketCount;

    if (packet.GetDiscontinuityIndicator())
        m_States.erase(packet.GetPid());
    Pcr const pcr = ReadPcr(packet);
    if (!pcr.IsValid() || m_Bitrate == 0)
        return Publish(packet, time);
    auto const [entry, isNew] = m_States.try_emplace(packet.GetPid(), PcrState_t{pcr, m_PacketCount});
    if (isNew)
        return Publish(packet, time);

    // The exact time of the packets in units of 1 / bitrate; what falls short of a tick is carried to the next PCR.
    PcrState_t& state = entry->second;
    __extension__ using Wide = unsigned __int128;
    Wide const units =
        Wide{m_PacketCount - state.packetIndex} * TS_PACKET_BITS * Pcr::CLOCK_FREQUENCY + state.remainder;
    state = {state.pcr + Pcr(uint64_t(units / m_Bitrate)), m_PacketCount, uint64_t(units % m_Bitrate)};
    if (!m_Rewritten.GetData().IsSoleOwner())
        m_Rewritten = TsPacket();
    m_Rewritten.CopyFrom(packet);
    WritePcr(m_Rewritten, state.pcr);
    Publish(m_Rewritten, time);
}

void TsTimestampAdjuster::RemoveExpiredPids()
{
    m_OldestIndex = m_PacketCount;
    std::erase_if(m_States, [this](auto const& entry) {
        auto const& [pid, state] = entry;
        bool const expired = m_PacketCount - state.packetIndex > m_ExpiryLimit;
        if (expired)
            Qen::MyPrintf("PID %u expired. Removing from map", unsigned(pid));
        else
            m_OldestIndex = std::min(m_OldestIndex, state.packetIndex);
        return expired;
    });
}

} // namespace Vyr
