#include <qen/Crc.h>

namespace Qen::Crc {
namespace {

constexpr auto MPEG2_TABLE = [] {
    constexpr uint32_t POLYNOMIAL = 0x04C11DB7;
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < table.size(); ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc << 1 ^ (crc >> 31 ? POLYNOMIAL : 0);
        table[byte] = crc;
    }
    return table;
}();

constexpr auto ARC16_TABLE = MakeReflectedTable<8>(0xA001);

} // namespace

uint32_t Mpeg2(std::span<unsigned char const> bytes, uint32_t crc)
{
    for (unsigned char const byte : bytes)
        crc = crc << 8 ^ MPEG2_TABLE[crc >> 24 ^ byte];
    return crc;
}

uint16_t Arc16(std::span<unsigned char const> bytes, uint16_t crc)
{
    for (unsigned char const byte : bytes)
        crc = static_cast<uint16_t>(crc >> 8 ^ ARC16_TABLE[(crc ^ byte) & 0xFF]);
    return crc;
}

} // namespace Qen::Crc
