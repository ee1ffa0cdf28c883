#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace Vyr {

/// Reads bits from a slice, most significant first.
///
/// The caller keeps the bytes alive. Nothing reports an error: at the end the position stays put and reads give zero
/// bits, so ask GetBitsRemaining first. Not thread-safe.
class VYR_API BitstreamReader {
public:
    explicit BitstreamReader(ByteSlice const& slice) : m_Current(slice.data()), m_End(slice.data() + slice.size()) {}
    BitstreamReader(BitstreamReader const&) = default;
    BitstreamReader& operator=(BitstreamReader const&) = default;
    virtual ~BitstreamReader() = default;

    bool GetBit()
    {
        if (m_Current >= m_End)
            return false;
        bool const bit = ((*m_Current << m_BitPosition) & 0x80) != 0;
        if (++m_BitPosition == 8)
            NextByte();
        return bit;
    }

    /// Of more than 32 bits, the last 32 are returned.
    uint32_t GetBits(size_t count)
    {
        if (count > 32 || m_End - m_Current < 8 || !IsPlain())
            return GetBitsBytewise(count);
        uint64_t const window = LoadBe64(m_Current) << m_BitPosition;
        MoveBits(count);
        return static_cast<uint32_t>(window >> 32 >> (32 - count));
    }

    /// Stops at the end. Takes constant time, except in a derived class, where each byte costs an AdvanceByte.
    void SkipBits(size_t count);
    /// Stops at the start. Knows nothing of bytes that an overriding AdvanceByte has passed over.
    void SkipBackBits(size_t count);

    void ByteAlign()
    {
        if (m_BitPosition != 0)
            NextByte();
    }

    /// One MORE than the bytes left, a partly read byte counting whole: n + 1 for a fresh reader, 1 at the end.
    size_t GetBytesRemaining() const { return static_cast<size_t>(m_End - m_Current) + 1; }
    size_t GetBitsRemaining() const { return static_cast<size_t>(m_End - m_Current) * 8 - m_BitPosition; }
    size_t GetBytesParsed() const { return m_BytesParsed; }
    size_t GetBitsParsed() const { return m_BytesParsed * 8 + m_BitPosition; }

protected:
    /// Every move to the next byte; never called at the end. An override may pass over further bytes, but counts one
    /// in m_BytesParsed and does not move m_Current beyond m_End.
    virtual void AdvanceByte();

    unsigned char const* m_Current;
    unsigned char const* m_End;
    size_t m_BytesParsed = 0;

private:
    /// True only when AdvanceByte cannot have been overridden, so that bytes may be taken in bulk.
    bool IsPlain() const { return &typeid(*this) == &typeid(BitstreamReader); }

    void NextByte()
    {
        m_BitPosition = 0;
        if (IsPlain()) {
            ++m_Current;
            ++m_BytesParsed;
        } else {
            AdvanceByte();
        }
    }

    void MoveBits(size_t count)
    {
        size_t const position = m_BitPosition + count;
        m_Current += position / 8;
        m_BytesParsed += position / 8;
        m_BitPosition = position % 8;
    }

    uint32_t GetBitsBytewise(size_t count);

    size_t m_BitPosition = 0; ///< Bits of the current byte already read; 0 at the end.
};

} // namespace Vyr
