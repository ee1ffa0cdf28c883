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
    /// What a container that cuts the stream into units can tell of a piece.
    struct Marks_t {
        bool beginsUnit = false;  ///< It begins a PES packet, or a section at the place that a pointer_field gives.
        bool followsLoss = false; ///< Bytes of the stream were lost just before it.
    };

    Fragment(ByteSlice data, Pcr const& pts, uint64_t pesLength)
        : m_Data(std::move(data)), m_Pts(pts), m_PesLength(pesLength)
    {}
    Fragment(ByteSlice data, Pcr const& pts, uint64_t pesLength, Marks_t marks)
        : m_Data(std::move(data)), m_Pts(pts), m_PesLength(pesLength), m_Marks(marks)
    {}
    Fragment(Fragment const&) = default;
    Fragment& operator=(Fragment const&) = default;
    virtual ~Fragment();

    ByteSlice const& GetData() const { return m_Data; }
    size_t GetSize() const { return m_Data.size(); }
    /// Valid only on a piece that begins a PES packet.
    Pcr GetPts() const { return m_Pts; }
    /// The payload bytes announced by the PES packet that begins here; 0 when the source gives none.
    uint64_t GetPesLength() const { return m_PesLength; }
    /// False from a source that does not mark units; a valid PTS then tells where a PES packet begins.
    bool BeginsUnit() const { return m_Marks.beginsUnit; }
    /// A unit still open before this piece has lost bytes, so that its length no longer tells where it ends.
    bool FollowsLoss() const { return m_Marks.followsLoss; }

private:
    ByteSlice m_Data;
    Pcr m_Pts;
    uint64_t m_PesLength;
    Marks_t m_Marks{};
};

} // namespace Vyr
