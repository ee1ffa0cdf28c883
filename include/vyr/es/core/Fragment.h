#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/time/Pcr.h>

#include <cstdint>
#include <utility>

namespace Vyr {

/// One piece of an elementary stream, cut wherever its container cut it. Copies share the bytes.
class VYR_API Fragment {
public:
    Fragment(ByteSlice data, Pcr const& pts, uint64_t pesLength)
        : m_Data(std::move(data)), m_Pts(pts), m_PesLength(pesLength)
    {}
    Fragment(Fragment const&) = default;
    Fragment& operator=(Fragment const&) = default;
    virtual ~Fragment();

    ByteSlice const& GetData() const { return m_Data; }
    size_t GetSize() const { return m_Data.size(); }
    /// Valid only on a piece that begins a PES packet, and the only sign that it does.
    Pcr GetPts() const { return m_Pts; }
    /// The payload bytes announced by the PES packet that begins here; 0 when the source gives none.
    uint64_t GetPesLength() const { return m_PesLength; }

private:
    ByteSlice m_Data;
    Pcr m_Pts;
    uint64_t m_PesLength;
};

} // namespace Vyr
