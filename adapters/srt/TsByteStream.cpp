/*
 * Prepares the buffer for the next message behind the bytes still pending, and tests whether a
 * position has sync bytes at packet distance after it.
 */
#include "TsByteStream.h"

namespace Vyr {

std::span<uint8_t> TsByteStream::Prepare(size_t maxSize)
{
    size_t const pending = m_End - m_Begin;
    size_t const capacity = MAX_PENDING + maxSize;
    if (m_Buffer.IsSoleOwner() && m_Buffer.size() >= capacity) {
        // The two ranges may overlap, which memcpy does not allow.
        std::memmove(m_Buffer.data(), m_Buffer.data() + m_Begin, pending);
    } else {
        ByteSlice fresh(capacity);
        if (pending != 0)
            std::memcpy(fresh.data(), m_Buffer.data() + m_Begin, pending);
        m_Buffer = std::move(fresh);
    }
    m_Begin = 0;
    m_End = pending;
    return {m_Buffer.data() + pending, maxSize};
}

void TsByteStream::Reset()
{
    m_Begin = m_End = 0;
    m_Aligned = false;
    m_Discarded = 0;
}

TsByteStream::Sync_e TsByteStream::Confirm(size_t offset) const
{
    // The byte at offset itself is not tested. For offset 10 the loop looks at bytes 198 and 386.
    for (size_t packet = 1; packet <= CONFIRMING_PACKETS; ++packet) {
        size_t const next = offset + packet * TsPacket::SIZE;
        if (next >= m_End)
            return Sync_e::Undecided;
        if (m_Buffer[next] != TsPacket::SYNC_BYTE)
            return Sync_e::Refuted;
    }
    return Sync_e::Found;
}

} // namespace Vyr
