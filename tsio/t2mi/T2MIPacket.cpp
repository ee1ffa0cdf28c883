#include <vyr/tsio/t2mi/T2MIPacket.h>

#include <qen/Crc.h>

namespace Vyr {
namespace {

// ETSI EN 302 755, Annex F
uint8_t Crc8(ByteView bytes)
{
    constexpr uint8_t POLYNOMIAL = 0xD5;
    uint8_t crc = 0;
    for (uint8_t const byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc << 1 ^ (crc & 0x80 ? POLYNOMIAL : 0));
    }
    return crc;
}

} // namespace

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
    return (Crc8({GetBBHeader(), CRC_OFFSET}) ^ GetBBHeader()[CRC_OFFSET]) == HIGH_EFFICIENCY_MODE;
}

} // namespace Vyr
