#pragma once

#include <vyr/Export.h>
#include <vyr/es/core/Defragmenter.h>

#include <algorithm>

namespace Vyr {

/// Base of the defragmenters of subtitles, teletext, splice sections and ancillary packets: one buffer that is reused
/// for every unit.
class VYR_API AncDefragmenter : public PublishingDefragmenter {
public:
    /// What a unit has beyond this many bytes is dropped.
    static constexpr size_t BUFFER_SIZE = 5 * 1024 * 1024;

protected:
    /// Forgets what was collected, and begins a unit with this PTS.
    void Restart(Pcr const& pts)
    {
        m_Pts = pts;
        m_Size = 0;
    }

    /// Moves up to `count` bytes from the front of `input` to the unit, and returns how many there were.
    size_t Collect(ByteView& input, size_t count);

    /// Collects until the unit has `size` bytes; false when the input ends before that.
    bool CollectUpTo(ByteView& input, size_t size)
    {
        Collect(input, size - std::min(size, m_Size));
        return m_Size >= size;
    }

    /// A view of the buffer, which the next unit overwrites.
    ByteSlice GetCollected() const { return m_Buffer.Sub(0, m_Size); }
    size_t GetCollectedSize() const { return m_Size; }
    Pcr GetUnitPts() const { return m_Pts; }

private:
    ByteSlice m_Buffer{BUFFER_SIZE};
    size_t m_Size = 0;
    Pcr m_Pts;
};

} // namespace Vyr
