#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <vector>

namespace Vyr {

/// Builds a structure field by field, most significant bit first, in a buffer that grows.
class VYR_API FieldWriter {
public:
    /// Where a length field waits for its value.
    struct Length_t {
        size_t position;
        unsigned bits;
    };

    /// False once a length did not fit its field.
    bool Ok() const { return m_Ok; }

    /// The low `count` bits, up to 64, of a number or an enumerator.
    template <typename T>
    void Bits(T value, unsigned count)
    {
        Append(static_cast<uint64_t>(value), count);
    }

    void Flag(bool value) { Append(value, 1); }
    void U8(uint64_t value) { Append(value, 8); }
    void U16(uint64_t value) { Append(value, 16); }
    void U24(uint64_t value) { Append(value, 24); }
    void U32(uint64_t value) { Append(value, 32); }
    void U64(uint64_t value) { Append(value, 64); }
    /// Up to 64 one bits.
    void Reserved(unsigned count) { Append(UINT64_MAX, count); }
    void Bytes(ByteView bytes);
    /// Fills the current byte with zero bits.
    void ByteAlign() { m_Position = m_Bytes.size() * 8; }

    /// Leaves room for a field that EndLength fills with the number of bytes written after it.
    Length_t BeginLength(unsigned bits);
    void EndLength(Length_t field);

    /// In bytes, a begun one included.
    size_t GetSize() const { return m_Bytes.size(); }
    /// Valid until the next write.
    ByteView View() const { return m_Bytes; }
    ByteSlice ToSlice() const { return ByteSlice::CopyOf(m_Bytes); }
    /// Starts again, keeping the memory.
    void Clear();

private:
    void Append(uint64_t value, unsigned count);
    void Insert(size_t position, uint64_t value, unsigned count);

    std::vector<unsigned char> m_Bytes;
    size_t m_Position = 0; ///< in bits
    bool m_Ok = true;
};

} // namespace Vyr
