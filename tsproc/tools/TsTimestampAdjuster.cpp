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
}

void TsTimestampAdjuster::PutTsPacket(TsPacket const& packet, uint64_t time)
{
    if (m_PacketCount - m_OldestIndex > m_ExpiryLimit)
        RemoveExpiredPids();
    ++m_PacketCount;

    Pcr const pcr = ReadPcr(packet);
    if (!pcr.IsValid() || m_Bitrate == 0)
        return Publish(packet, time);
    auto const [entry, isNew] = m_States.try_emplace(packet.GetPid(), PcrState_t{pcr, m_PacketCount});
    if (isNew)
        return Publish(packet, time);

    PcrState_t& state = entry->second;
    state = {state.pcr + Pcr(PacketsToTicks(m_PacketCount - state.packetIndex, m_Bitrate)), m_PacketCount};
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
