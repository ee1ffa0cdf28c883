#pragma once

#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// The one's-complement sum of big-endian 16-bit words, RFC 1071.
class InternetChecksum {
public:
    /// An odd last byte is padded with a zero.
    InternetChecksum& Add(ByteView bytes)
    {
        for (; bytes.size() >= 4; bytes = bytes.subspan(4))
            m_Sum += LoadBe32(bytes.data());
        for (size_t i = 0; i < bytes.size(); ++i)
            m_Sum += bytes[i] << (i % 2 == 0 ? 8 : 0);
        return *this;
    }

    InternetChecksum& Add(uint32_t value)
    {
        m_Sum += value;
        return *this;
    }

    /// Folded and complemented, as a header carries it.
    uint16_t Get() const
    {
        uint64_t sum = m_Sum;
        while (sum > 0xFFFF)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<uint16_t>(~sum);
    }

private:
    uint64_t m_Sum = 0;
};

} // namespace Vyr
