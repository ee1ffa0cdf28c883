#include <vyr/foundation/bits/BitstreamReader.h>

#include <algorithm>

namespace Vyr {

void BitstreamReader::AdvanceByte()
{
    ++m_Current;
    ++m_BytesParsed;
}

uint32_t BitstreamReader::GetBitsBytewise(size_t count)
{
    uint32_t value = 0;
    while (count != 0 && m_Current < m_End) {
        size_t const taken = std::min(count, 8 - m_BitPosition);
        unsigned const unread = *m_Current & (0xFFu >> m_BitPosition);
        m_BitPosition += taken;
        value = value << taken | unread >> (8 - m_BitPosition);
        count -= taken;
        if (m_BitPosition == 8)
            NextByte();
    }
    return count < 32 ? value << count : 0;
}

void BitstreamReader::SkipBits(size_t count)
{
    if (IsPlain())
        MoveBits(std::min(count, GetBitsRemaining()));
    else
        GetBitsBytewise(count);
}

void BitstreamReader::SkipBackBits(size_t count)
{
    size_t const position = GetBitsParsed() - std::min(count, GetBitsParsed());
    m_Current -= m_BytesParsed - position / 8;
    m_BytesParsed = position / 8;
    m_BitPosition = position % 8;
}

} // namespace Vyr
