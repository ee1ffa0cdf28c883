#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vyr {

/// The digests of the last frames handed on, at most `capacity` of them, which tell in constant time whether a frame
/// is among them. All memory is taken when it is made; once full, each digest added forgets the oldest, and the time
/// that came with it tells from then on which frames are too old to be known.
class RecentDigests {
public:
    explicit RecentDigests(size_t capacity)
        : m_Order(capacity),
          m_Times(capacity),
          m_Slots(std::bit_ceil(2 * capacity), EMPTY),
          m_Shift(64 - std::countr_zero(m_Slots.size()))
    {}

    bool Contains(uint64_t digest) const
    {
        for (size_t slot = Home(digest); m_Slots[slot] != EMPTY; slot = Next(slot))
            if (m_Order[m_Slots[slot]] == digest)
                return true;
        return false;
    }

    /// The latest time of a digest forgotten; 0 while none has been.
    uint64_t GetForgottenTime() const { return m_ForgottenTime; }

    void Add(uint64_t digest, uint64_t time)
    {
        if (m_Count == m_Order.size()) {
            Forget(m_Oldest);
            m_ForgottenTime = std::max(m_ForgottenTime, m_Times[m_Oldest]);
        } else {
            ++m_Count;
        }
        size_t const position = m_Oldest;
        m_Oldest = (m_Oldest + 1) % m_Order.size();
        m_Order[position] = digest;
        m_Times[position] = time;
        size_t slot = Home(digest);
        while (m_Slots[slot] != EMPTY)
            slot = Next(slot);
        m_Slots[slot] = static_cast<uint32_t>(position);
    }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;

    size_t Home(uint64_t digest) const { return (digest * 0x9E37'79B9'7F4A'7C15) >> m_Shift; }
    size_t Next(size_t slot) const { return (slot + 1) & (m_Slots.size() - 1); }

    /// Takes the digest at `position` of the order out of the table, moving back those that probed past it.
    void Forget(size_t position)
    {
        size_t hole = Home(m_Order[position]);
        while (m_Slots[hole] != position)
            hole = Next(hole);
        for (size_t slot = Next(hole); m_Slots[slot] != EMPTY; slot = Next(slot)) {
            size_t const home = Home(m_Order[m_Slots[slot]]);
            bool const staysPut = hole < slot ? hole < home && home <= slot : hole < home || home <= slot;
            if (!staysPut) {
                m_Slots[hole] = m_Slots[slot];
                hole = slot;
            }
        }
        m_Slots[hole] = EMPTY;
    }

    std::vector<uint64_t> m_Order; ///< A ring: the digests in the order they came
    std::vector<uint64_t> m_Times; ///< The times that came with them
    std::vector<uint32_t> m_Slots; ///< Positions in the order, by digest, or EMPTY; never more than half full
    int m_Shift;
    size_t m_Oldest = 0; ///< Where the next digest goes
    size_t m_Count = 0;
    uint64_t m_ForgottenTime = 0;
};

} // namespace Vyr
