/*
 * A byte ring shared under one mutex. Two running counters hold how much was put and taken since
 * the last Reset: their difference is the fill level, their low bits the positions in the buffer.
 * Put and Get never wait for space or data; they move what they can and return that length, so a
 * caller must check it.
 */
#include <vyr/foundation/sched/MpFifo.h>

#include <algorithm>
#include <bit>

namespace Vyr {

// Rounded up to a power of two, so that `& (size - 1)` gives the position: 1000 becomes 1024.
MpFifo::MpFifo(size_t capacity) : m_Buffer(capacity == 0 ? 0 : std::bit_ceil(capacity)) {}

size_t MpFifo::Put(void const* data, size_t length)
{
    std::lock_guard const lock(m_Mutex);
    length = std::min(length, m_Buffer.size() - (m_BytesPut - m_BytesTaken));
    size_t const offset = m_BytesPut & (m_Buffer.size() - 1);
    // With 8 bytes, 6 put and 2 taken, a Put of 5 is cut to 4: two go to offset 6, two to the
    // front.
    size_t const beforeWrap = std::min(length, m_Buffer.size() - offset);

    auto const* const bytes = static_cast<unsigned char const*>(data);
    std::copy_n(bytes, beforeWrap, m_Buffer.data() + offset);
    std::copy_n(bytes + beforeWrap, length - beforeWrap, m_Buffer.data());
    m_BytesPut += length;
    return length;
}

size_t MpFifo::Get(void* destination, size_t length)
{
    std::lock_guard const lock(m_Mutex);
    length = std::min(length, m_BytesPut - m_BytesTaken);
    size_t const offset = m_BytesTaken & (m_Buffer.size() - 1);
    size_t const beforeWrap = std::min(length, m_Buffer.size() - offset);

    auto* const rest = std::copy_n(m_Buffer.data() + offset, beforeWrap, static_cast<unsigned char*>(destination));
    std::copy_n(m_Buffer.data(), length - beforeWrap, rest);
    m_BytesTaken += length;
    return length;
}

size_t MpFifo::Size() const
{
    std::lock_guard const lock(m_Mutex);
    return m_BytesPut - m_BytesTaken;
}

void MpFifo::Reset()
{
    std::lock_guard const lock(m_Mutex);
    m_BytesPut = 0;
    m_BytesTaken = 0;
}

} // namespace Vyr
