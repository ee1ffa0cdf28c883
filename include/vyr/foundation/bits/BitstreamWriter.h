#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstddef>
#include <cstdint>

namespace Vyr {

/// Overwrites the bits of a slice, most significant first; bits not yet reached keep their values.
///
/// The caller keeps the bytes alive. The slice never grows: bits beyond its end are dropped. Not thread-safe.
class VYR_API BitstreamWriter {
public:
    explicit BitstreamWriter(ByteSlice& slice) : m_Current(slice.data()), m_End(slice.data() + slice.size()) {}
    BitstreamWriter(BitstreamWriter const&) = default;
    BitstreamWriter& operator=(BitstreamWriter const&) = default;
    virtual ~BitstreamWriter() = default;

    void PutBit(bool bit) { PutBits(bit ? 1 : 0, 1); }
    /// The low `count` bits of the value; beyond 32 it is padded with leading zeros.
    void PutBits(uint32_t value, size_t count);
    /// At a byte boundary this is one copy, which bypasses AdvanceByte, and writes NOTHING unless all the bytes fit.
    void PutBytes(ByteSlice const& bytes);

    /// One MORE than the bytes left, a partly written byte counting whole: n + 1 for a fresh writer, 1 at the end.
    size_t GetBytesRemaining() const { return static_cast<size_t>(m_End - m_Current) + 1; }
    size_t GetBitsWritten() const { return m_BytesWritten * 8 + m_BitPosition; }

protected:
    /// Moves on from a completed byte. An override does not move m_Current beyond m_End.
    virtual void AdvanceByte();

    unsigned char* m_Current;
    unsigned char* m_End;
    size_t m_BytesWritten = 0;

private:
    size_t m_BitPosition = 0; ///< Bits of the current byte already written.
};

} // namespace Vyr
