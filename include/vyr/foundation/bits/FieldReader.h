#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// Reads the fields of an untrusted structure, most significant bit first, and never leaves its bytes.
///
/// A read that does not fit fails the reader for good: it and all later reads give 0 or nothing, and nothing is left.
/// A parser therefore reads straight on and asks Ok() once. The caller keeps the bytes alive.
class VYR_API FieldReader {
public:
    FieldReader() = default;
    explicit FieldReader(ByteView bytes) : m_Data(bytes.data()), m_End(bytes.size() * 8) {}

    bool Ok() const { return m_Ok; }
    /// For a parser that finds a value it cannot go on from.
    void Fail()
    {
        m_Ok = false;
        m_Position = m_End;
    }

    /// Up to 64 bits: `Bits(33)`, or `Bits<uint16_t>(13)` and `Bits<Kind_e>(2)` for a narrower result.
    template <typename T = uint64_t>
    T Bits(unsigned count)
    {
        size_t const start = m_Position;
        return static_cast<T>(Advance(count) ? Extract(start, count) : 0);
    }

    bool Flag() { return Bits(1) != 0; }
    uint8_t U8() { return Bits<uint8_t>(8); }
    uint16_t U16() { return Bits<uint16_t>(16); }
    uint32_t U24() { return Bits<uint32_t>(24); }
    uint32_t U32() { return Bits<uint32_t>(32); }
    uint64_t U64() { return Bits(64); }

    /// What Bits would return, without moving or failing.
    uint64_t Peek(unsigned count) const { return FieldReader(*this).Bits(count); }

    void Skip(size_t bitCount) { Advance(bitCount); }
    void SkipBytes(size_t count) { Advance(count <= BytesLeft() ? count * 8 : SIZE_MAX); }
    void ByteAlign() { m_Position = (m_Position + 7) / 8 * 8; }

    /// The next bytes in place. Fails between byte boundaries.
    ByteView Bytes(size_t count)
    {
        size_t const start = BytePosition();
        if (m_Position % 8 != 0)
            Fail();
        SkipBytes(count);
        return m_Ok ? ByteView(m_Data + start, count) : ByteView();
    }

    ByteView Rest() { return Bytes(BytesLeft()); }

    /// A reader for a structure that fills the next `count` bytes; a failed one when they are not there. Its own
    /// failure does not fail this reader.
    FieldReader Sub(size_t count)
    {
        FieldReader result(Bytes(count));
        result.m_Ok = m_Ok;
        return result;
    }

    bool AtEnd() const { return m_Position == m_End; }
    size_t BitsLeft() const { return m_End - m_Position; }
    size_t BytesLeft() const { return BitsLeft() / 8; }
    size_t BitPosition() const { return m_Position; }
    size_t BytePosition() const { return m_Position / 8; }

private:
    bool Advance(size_t bitCount)
    {
        if (bitCount > BitsLeft())
            Fail();
        else
            m_Position += bitCount;
        return m_Ok;
    }

    uint64_t Extract(size_t start, unsigned count) const
    {
        if (count == 0)
            return 0;
        size_t const first = start / 8;
        unsigned const offset = start % 8;
        if (offset + count <= 64 && first + 8 <= m_End / 8)
            return LoadBe64(m_Data + first) << offset >> (64 - count);
        return ExtractBytewise(start, count);
    }

    uint64_t ExtractBytewise(size_t start, unsigned count) const;

    unsigned char const* m_Data = nullptr;
    size_t m_End = 0; ///< in bits, as is the position
    size_t m_Position = 0;
    bool m_Ok = true;
};

} // namespace Vyr
