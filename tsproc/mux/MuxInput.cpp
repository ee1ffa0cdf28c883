#include "tsproc/mux/MuxInput.h"

#include <vyr/tsproc/timing/PacketTiming.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr size_t COPIES_PER_BUFFER = 64;

/// The optional fields behind the PCR move up, and stuffing takes their place (ISO/IEC 13818-1, 2.4.3.4).
void RemovePcr(TsPacket& packet)
{
    constexpr size_t PCR_OFFSET = 6;
    constexpr size_t PCR_SIZE = 6;
    if (ReadPcr(packet).IsValid()) {
        uint8_t* const pcr = packet.GetTsPacketPointer() + PCR_OFFSET;
        uint8_t* const end = packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE + packet.GetAdaptationFieldSize();
        std::fill(std::copy(pcr + PCR_SIZE, end, pcr), end, TsPacket::STUFFING_BYTE);
    }
    packet.SetPcrFlag(false);
}

} // namespace

bool MuxInput::GoesBackwards(AccessUnit const& unit)
{
    if (m_Kind != Kind::Video || !unit.GetDts().IsValid())
        return false;
    Pcr const last = m_LastVideoDts.exchange(unit.GetDts());
    return last.IsValid() && unit.GetDts().IsEarlierThan(last);
}

void MuxInput::AddUnit(AccessUnit const& unit)
{
    using enum PesPacket::StreamId_e;
    AddPacket({m_Kind == Kind::Video ? Video : m_Kind == Kind::Audio ? Audio : ReservedData, unit});
}

void MuxInput::AddCopy(TsPacket const& packet)
{
    TsPacket copy = AllocatePacket();
    copy.CopyFrom(packet);
    RemovePcr(copy);
    AddTsPacket(copy);
}

TsPacket MuxInput::AllocatePacket()
{
    std::lock_guard const lock(m_SpareMutex);
    if (m_Spare.empty())
        m_Spare = ByteSlice(COPIES_PER_BUFFER * TsPacket::SIZE);
    TsPacket packet(m_Spare.Sub(0, TsPacket::SIZE));
    m_Spare.Skip(TsPacket::SIZE);
    return packet;
}

} // namespace Vyr
