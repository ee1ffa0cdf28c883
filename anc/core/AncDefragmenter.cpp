/*
 * Buffers fragment bytes up to BUFFER_SIZE; bytes that no longer fit are still consumed and
 * counted, so callers' countdowns keep their place.
 */
#include <vyr/anc/core/AncDefragmenter.h>

#include <algorithm>

namespace Vyr {

size_t AncDefragmenter::Collect(ByteView& input, size_t count)
{
    count = std::min(count, input.size());
    size_t const kept = std::min(count, BUFFER_SIZE - m_Size);
    std::copy_n(input.data(), kept, m_Buffer.data() + m_Size);
    m_Size += kept;
    input = input.subspan(count);
    return count;
}

} // namespace Vyr
