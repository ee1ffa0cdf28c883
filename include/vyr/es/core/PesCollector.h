#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <cstddef>

namespace Vyr {

/// Joins the fragments of one PES packet, for the streams that carry one access unit in each. Not thread-safe.
class VYR_API PesCollector {
public:
    explicit PesCollector(size_t maxSize) : m_MaxSize(maxSize) {}

    /// Opens a packet with this valid PTS and the payload size that it announces (0 for none), and drops one that is
    /// still open.
    void Begin(Pcr const& pts, uint64_t announcedSize);
    bool IsOpen() const { return m_Pts.IsValid(); }
    /// Whether the open packet has all the bytes that it announced.
    bool IsComplete() const { return IsOpen() && m_AnnouncedSize != 0 && m_Fill >= m_AnnouncedSize; }
    /// Ignores the bytes while no packet is open. False when they take it beyond the size limit, which drops it.
    bool Append(ByteSlice const& bytes);
    /// Closes the open packet. The unit has a buffer of its own, and no DTS.
    AccessUnit Finish();
    /// Forgets the open packet, which lost bytes on the way.
    void Drop() { m_Pts.SetInvalid(); }

private:
    size_t const m_MaxSize;
    ByteSlice m_Buffer;
    size_t m_Fill = 0;
    size_t m_PreviousSize = 0;
    uint64_t m_AnnouncedSize = 0;
    Pcr m_Pts;
};

} // namespace Vyr
