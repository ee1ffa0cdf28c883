#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstdint>
#include <utility>

namespace Vyr {

/// A view of one H.264 or H.265 NAL unit, from its header on.
///
/// Setters write into the shared buffer. A header byte that the view lacks reads as zero and cannot be set.
class VYR_API NalUnit {
public:
    NalUnit() = default;
    explicit NalUnit(ByteSlice data) : m_Data(std::move(data)) {}

    ByteSlice const& GetData() const { return m_Data; }
    unsigned char* GetNalPointer() const { return m_Data.data(); }

    /// Gives forbidden_zero_bit its required value, 0.
    void SetForbiddenZeroBit() { SetBits(m_Data, 0, 0x80, 0); }

    /// These read the FU header (RFC 6184, RFC 7798) with which the slice begins.
    static bool GetFuHeaderStartBit(ByteSlice const& header) { return GetByte(header, 0) & FU_START; }
    static bool GetFuHeaderEndBit(ByteSlice const& header) { return GetByte(header, 0) & FU_END; }

protected:
    static uint8_t GetByte(ByteSlice const& data, size_t index) { return index < data.size() ? data[index] : 0; }
    static void SetBits(ByteSlice const& data, size_t index, unsigned mask, unsigned bits)
    {
        if (index < data.size())
            data[index] = static_cast<uint8_t>((data[index] & ~mask) | (bits & mask));
    }
    static void WriteFuHeader(ByteSlice const& header, bool start, bool end, unsigned type)
    {
        SetBits(header, 0, 0xFF, (start ? FU_START : 0) | (end ? FU_END : 0) | type);
    }

private:
    static constexpr unsigned FU_START = 0x80;
    static constexpr unsigned FU_END = 0x40;

    ByteSlice m_Data;
};

} // namespace Vyr
