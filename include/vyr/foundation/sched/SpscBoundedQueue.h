#pragma once

#include <vyr/Export.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace Vyr {

/// A lock-free ring from exactly one producer thread to exactly one consumer thread. It never waits or allocates.
///
/// An empty cell holds no T, so a popped element's resources are not kept alive.
template <typename T>
class VYR_API SpscBoundedQueue {
public:
    /// Holds `capacity` elements, rounded up to a power of two.
    explicit SpscBoundedQueue(size_t capacity) : m_Cells(std::bit_ceil(capacity)), m_Mask(m_Cells.size() - 1) {}

    /// Producer only. False, leaving `value` as it is, when the queue is full.
    template <typename U = T>
    bool TryPush(U&& value)
    {
        size_t const position = m_Producer.position.load(std::memory_order_relaxed);
        if (position - m_Producer.peerPosition > m_Mask) {
            m_Producer.peerPosition = m_Consumer.position.load(std::memory_order_acquire);
            if (position - m_Producer.peerPosition > m_Mask)
                return false;
        }
        m_Cells[position & m_Mask].emplace(std::forward<U>(value));
        m_Producer.position.store(position + 1, std::memory_order_release);
        return true;
    }

    /// Consumer only. The oldest element, or nothing when the queue is empty.
    std::optional<T> TryPop()
    {
        size_t const position = m_Consumer.position.load(std::memory_order_relaxed);
        if (position == m_Consumer.peerPosition) {
            m_Consumer.peerPosition = m_Producer.position.load(std::memory_order_acquire);
            if (position == m_Consumer.peerPosition)
                return std::nullopt;
        }
        std::optional<T>& cell = m_Cells[position & m_Mask];
        std::optional<T> value(std::in_place, std::move(*cell));
        cell.reset();
        m_Consumer.position.store(position + 1, std::memory_order_release);
        return value;
    }

    /// Any thread; it may be out of date by the time it is returned.
    size_t GetFillLevel() const
    {
        size_t const popped = m_Consumer.position.load(std::memory_order_acquire);
        return std::min(m_Producer.position.load(std::memory_order_acquire) - popped, GetCapacity());
    }
    size_t GetCapacity() const { return m_Mask + 1; }

private:
    /// Each side has a cache line to itself, and looks at the other's only when its last sight of it is used up.
    struct alignas(64) Side_t {
        std::atomic<size_t> position = 0;
        size_t peerPosition = 0;
    };

    std::vector<std::optional<T>> m_Cells;
    size_t m_Mask;
    Side_t m_Producer;
    Side_t m_Consumer;
};

} // namespace Vyr
