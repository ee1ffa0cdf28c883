#include <vyr/foundation/bits/BitstreamWriter.h>

#include <algorithm>
#include <cstring>

namespace Vyr {

void BitstreamWriter::AdvanceByte()
{
    if (m_Current < m_End) {
        ++m_Current;
        ++m_BytesWritten;
    }
}

void BitstreamWriter::PutBits(uint32_t value, size_t count)
{
    while (count != 0 && m_Current < m_End) {
        size_t const taken = std::min(count, 8 - m_BitPosition);
        count -= taken;
        m_BitPosition += taken;

        size_t const shift = 8 - m_BitPosition;
        unsigned const mask = ((1u << taken) - 1) << shift;
        unsigned const bits = count < 32 ? value >> count << shift : 0;
        *m_Current = static_cast<unsigned char>((*m_Current & ~mask) | (bits & mask));
        if (m_BitPosition == 8) {
            m_BitPosition = 0;
            AdvanceByte();
        }
    }
}

void BitstreamWriter::PutBytes(ByteSlice const& bytes)
{
    if (m_BitPosition != 0) {
        for (unsigned char const byte : bytes)
            PutBits(byte, 8);
    } else if (!bytes.empty() && bytes.size() < GetBytesRemaining()) {
        std::memmove(m_Current, bytes.data(), bytes.size());
        m_Current += bytes.size();
        m_BytesWritten += bytes.size();
    }
}

} // namespace Vyr
