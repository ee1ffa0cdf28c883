#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// Base of the classes that give typed access to a packet in a shared buffer.
///
/// A view owns no bytes: copies share the buffer and keep it alive. Values are in host order. Sizes and payloads may be
/// asked of any slice and never reach past it; a header field may be touched only when its bytes are there.
class VYR_API PacketView {
public:
    PacketView() = default;
    explicit PacketView(ByteSlice data) : m_Data(std::move(data)) {}

    ByteSlice const& GetData() const { return m_Data; }
    ByteSlice& GetData() { return m_Data; }
    void SetData(ByteSlice const& data) { m_Data = data; }

protected:
    unsigned char* At(size_t offset) const { return m_Data.data() + offset; }
    /// For the fields from which sizes are derived: 0 when the slice ends before the field does.
    uint16_t Be16OrZero(size_t offset) const { return offset + 2 <= m_Data.size() ? LoadBe16(At(offset)) : 0; }
    /// How many of the bytes from `begin` up to `end` the slice holds.
    size_t CountPresent(size_t begin, size_t end = SIZE_MAX) const
    {
        return std::max(begin, std::min(end, m_Data.size())) - begin;
    }

    ByteSlice m_Data;
};

} // namespace Vyr
