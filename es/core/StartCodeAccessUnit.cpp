/*
 * Keeps the offsets of the start codes in an access unit, either as the caller gives them or, when
 * none are given, by searching the data.
 */
#include <vyr/es/core/StartCodeAccessUnit.h>

#include "es/core/StartCode.h"

namespace Vyr {

StartCodeAccessUnit::StartCodeAccessUnit(ByteSlice const& data, Pcr const& pts, Pcr const& dts, Offsets const& offsets,
                                         bool zeroByte)
    : AccessUnit(data, pts, dts), m_Offsets(offsets)
{
    constexpr size_t MIN_BODY_SIZE = 3; // of the last start code
    if (!offsets.empty() || data.size() <= MIN_BODY_SIZE)
        return;

    // A prefix must lie wholly before the limit: in 10 bytes its 01 is at index 6 at the latest,
    // with 3 bytes behind it.
    size_t const limit = data.size() - MIN_BODY_SIZE;
    for (size_t prefix = FindStartCodePrefix(data.data(), 0, limit); prefix < limit;
         prefix = FindStartCodePrefix(data.data(), prefix + START_CODE_PREFIX_SIZE, limit))
        m_Offsets.push_back(zeroByte ? IncludeZeroByte(data.data(), prefix) : prefix);
}

size_t StartCodeAccessUnit::GetOffset(size_t index) const
{
    // An index past the last start code gives the unit's size.
    return index < m_Offsets.size() ? std::min(m_Offsets[index], GetSize()) : GetSize();
}

} // namespace Vyr
