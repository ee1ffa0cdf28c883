/*
 * Decodes Exp-Golomb values and drops emulation-prevention bytes as the reader advances, so that
 * callers see only payload bits.
 */
#include <vyr/es/core/RbspReader.h>

namespace Vyr {

uint32_t RbspReader::Ue()
{
    constexpr unsigned MAX_LEADING_ZEROS = 100;
    unsigned zeros = 0;
    while (!Flag() && zeros < MAX_LEADING_ZEROS)
        ++zeros;
    // For the bits 00101, two zeros give 4 - 1 = 3, and the two bits 01 add 1, which makes 4.
    return (zeros < 32 ? 1u << zeros : 0u) - 1 + U(zeros);
}

int32_t RbspReader::Se()
{
    uint32_t const code = Ue() + 1;
    auto const magnitude = static_cast<int32_t>(code / 2);
    // Codes 1, 2, 3, 4 become 1, -1, 2, -2.
    return code % 2 ? -magnitude : magnitude;
}

void RbspReader::Skip(size_t bitCount)
{
    size_t const end = GetBitsParsed() + bitCount;
    SkipBits(bitCount);
    m_Overrun |= GetBitsParsed() != end;
}

void RbspReader::SkipExpGolomb(size_t count)
{
    for (; count > 0 && !m_Overrun; --count)
        Ue();
}

// H.264 7.4.1, H.265 7.4.2
void RbspReader::AdvanceByte()
{
    constexpr uint8_t EMULATION_PREVENTION_BYTE = 0x03;
    m_LastTwoBytes = static_cast<uint16_t>(m_LastTwoBytes << 8 | *m_Current);
    BitstreamReader::AdvanceByte();
    if (m_LastTwoBytes == 0 && m_Current != m_End && *m_Current == EMULATION_PREVENTION_BYTE) {
        ++m_Current;
        // Restarts the count of zeros, so 00 00 03 00 00 03 loses both 03 bytes.
        m_LastTwoBytes = EMULATION_PREVENTION_BYTE;
    }
}

} // namespace Vyr
