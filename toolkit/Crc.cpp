/*
 * Computes three checksums a byte at a time from tables built at compile time. Each function takes
 * the running value and returns it without a final inversion, so data in pieces can be checked by
 * passing one result on to the next call.
 */
#include <qen/Crc.h>

namespace Qen::Crc {
namespace {

/// The table of a CRC as wide as T that takes bytes most significant bit first.
template <typename T>
constexpr std::array<T, 256> MakeTable(T polynomial)
{
    constexpr unsigned WIDTH = 8 * sizeof(T);
    std::array<T, 256> table{};
    for (uint32_t byte = 0; byte < table.size(); ++byte) {
        // The byte stands in the top bits, because the highest bit leaves first and decides
        // whether the polynomial is applied.
        auto crc = static_cast<T>(byte << (WIDTH - 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<T>(crc << 1 ^ (crc >> (WIDTH - 1) ? polynomial : 0));
        table[byte] = crc;
    }
    return table;
}

constexpr auto MPEG2_TABLE = MakeTable<uint32_t>(0x04C11DB7);
constexpr auto DVB8_TABLE = MakeTable<uint8_t>(0xD5);
constexpr auto ARC16_TABLE = MakeReflectedTable<8>(0xA001);

} // namespace

uint32_t Mpeg2(std::span<unsigned char const> bytes, uint32_t crc)
{
    for (unsigned char const byte : bytes)
        crc = crc << 8 ^ MPEG2_TABLE[crc >> 24 ^ byte];
    return crc;
}

uint8_t Dvb8(std::span<unsigned char const> bytes, uint8_t crc)
{
    // At a width of eight bits the shift leaves nothing over, so the table entry is the whole new
    // value.
    for (unsigned char const byte : bytes)
        crc = DVB8_TABLE[crc ^ byte];
    return crc;
}

uint16_t Arc16(std::span<unsigned char const> bytes, uint16_t crc)
{
    // The reflected order mirrors Mpeg2: the low byte picks the entry and the rest moves right.
    for (unsigned char const byte : bytes)
        crc = static_cast<uint16_t>(crc >> 8 ^ ARC16_TABLE[(crc ^ byte) & 0xFF]);
    return crc;
}

} // namespace Qen::Crc
