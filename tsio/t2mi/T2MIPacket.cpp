#include <vyr/tsio/t2mi/T2MIPacket.h>

#include <qen/Crc.h>

namespace Vyr {

uint32_t T2MIPacket::CalculateCrc() const
{
    return Qen::Crc::Mpeg2({m_Data.data(), m_Data.size() - std::min(m_Data.size(), T2MI_CRC_SIZE)});
}

bool T2MIPacket::IsValid() const
{
    return m_Data.size() >= T2MI_SIZE_WITHOUT_PAYLOAD &&
           m_Data.size() >= T2MI_SIZE_WITHOUT_PAYLOAD + GetPayloadSize() && GetCrc32() == CalculateCrc();
}

ByteSlice T2MIPacket::GetPayload() const
{
    return IsValid() ? m_Data.Sub(T2MI_HEADER_SIZE, m_Data.size() - T2MI_SIZE_WITHOUT_PAYLOAD) : ByteSlice();
}

bool T2MIPacket::IsHighEfficiencyMode() const
{
    // The header's last byte is its CRC, XORed with the mode.
    constexpr size_t CRC_OFFSET = 9;
    constexpr uint8_t HIGH_EFFICIENCY_MODE = 1;
    return (Qen::Crc::Dvb8({GetBBHeader(), CRC_OFFSET}) ^ GetBBHeader()[CRC_OFFSET]) == HIGH_EFFICIENCY_MODE;
}

} // namespace Vyr
