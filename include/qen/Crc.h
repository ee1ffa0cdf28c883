#pragma once

#include <qen/Export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

/// Table-driven CRCs. Each continues from `crc`, so that a message can be given in pieces.
namespace Qen::Crc {

/// ISO/IEC 13818-1 Annex A. It is 0 over a section that ends in its right CRC.
QEN_API uint32_t Mpeg2(std::span<unsigned char const> bytes, uint32_t crc = 0xFFFFFFFF);

/// ETSI EN 302 755 Annex F: polynomial 0xD5.
QEN_API uint8_t Dvb8(std::span<unsigned char const> bytes, uint8_t crc = 0);

/// CRC-16/ARC: polynomial 0x8005, reflected.
QEN_API uint16_t Arc16(std::span<unsigned char const> bytes, uint16_t crc = 0);

/// The table of a CRC that takes words of WORD_BITS bits, least significant bit first.
template <unsigned WORD_BITS>
constexpr auto MakeReflectedTable(uint32_t reflectedPolynomial)
{
    std::array<uint32_t, size_t{1} << WORD_BITS> table{};
    for (uint32_t word = 0; word < table.size(); ++word) {
        uint32_t crc = word;
        for (unsigned bit = 0; bit < WORD_BITS; ++bit)
            crc = crc >> 1 ^ (crc & 1 ? reflectedPolynomial : 0);
        table[word] = crc;
    }
    return table;
}

/// SMPTE ST 292-1: x^18 + x^5 + x^4 + 1, reflected.
inline constexpr uint32_t SDI18_POLYNOMIAL = 0x23000;

/// One 10-bit word of the SDI line CRC, which starts from 0. Bit 0 of the result is CRC0.
inline uint32_t Sdi18(uint16_t word, uint32_t crc)
{
    static constexpr auto TABLE = MakeReflectedTable<10>(SDI18_POLYNOMIAL);
    return crc >> 10 ^ TABLE[(crc ^ word) & 0x3FF];
}

/// Two words at once. The look-ups do not wait for each other, which nearly doubles the speed.
inline uint32_t Sdi18(uint16_t first, uint16_t second, uint32_t crc)
{
    static constexpr auto TABLE_OF_FIRST = [] {
        auto const table = MakeReflectedTable<10>(SDI18_POLYNOMIAL);
        auto result = table;
        for (uint32_t& entry : result)
            entry = entry >> 10 ^ table[entry & 0x3FF];
        return result;
    }();
    return TABLE_OF_FIRST[(crc ^ first) & 0x3FF] ^ Sdi18(second, crc >> 10);
}

} // namespace Qen::Crc
