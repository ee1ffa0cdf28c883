#pragma once

#include <vyr/foundation/bits/BitstreamReader.h>

#include <cstdint>

namespace Vyr {

/// Reads the payload of an H.264 or H.265 NAL unit in place, as if its emulation-prevention bytes were not there.
///
/// The slice must stay alive while it is read. The remaining counts include emulation-prevention bytes, the parsed
/// counts do not. Bits beyond the end read as zero.
class VYR_API RbspReader : public BitstreamReader {
public:
    explicit RbspReader(ByteSlice const& data) : BitstreamReader(data) {}

    /// u(n). Of more than 32 bits the last 32 remain.
    uint32_t U(size_t bitCount)
    {
        size_t const end = GetBitsParsed() + bitCount;
        uint32_t const value = GetBits(bitCount);
        m_Overrun |= GetBitsParsed() != end;
        return value;
    }
    /// b(8)
    uint8_t B() { return static_cast<uint8_t>(U(8)); }
    /// ue(v), modulo 2^32.
    uint32_t Ue();
    /// se(v)
    int32_t Se();

    bool Flag() { return U(1); }
    void Skip(size_t bitCount);
    /// Passes over ue(v) or se(v) values, no further than to the end of the data.
    void SkipExpGolomb(size_t count = 1);

    bool HasData() const { return GetBitsRemaining() != 0; }
    /// Whether one of the operations above has asked for more than there was.
    bool HasOverrun() const { return m_Overrun; }

protected:
    void AdvanceByte() override;

private:
    uint16_t m_LastTwoBytes = 0xFFFF;
    bool m_Overrun = false;
};

} // namespace Vyr
