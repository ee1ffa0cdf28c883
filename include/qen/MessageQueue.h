#pragma once

#include <qen/Condition.h>

#include <optional>
#include <span>
#include <vector>

namespace Qen {

/// A bounded first-in first-out queue between any number of threads. It allocates only when constructed, and holds a
/// message no longer than until it is taken.
template <typename T>
class CMessageQueue : CUncopyable {
public:
    explicit CMessageQueue(size_t capacity) : m_Slots(capacity) {}

    /// False when the queue stayed full for the time-out, or the calling thread is cancelled.
    bool Put(T message, uint32_t timeoutMs = WAIT_FOREVER)
    {
        std::unique_lock lock(m_Mutex);
        if (!m_NotFull.WaitFor(lock, timeoutMs, [this] { return m_Count < m_Slots.size(); }))
            return false;
        m_Slots[Wrap(m_Head + m_Count)].emplace(std::move(message));
        ++m_Count;
        m_NotEmpty.NotifyOne();
        return true;
    }

    /// Nothing when the queue stayed empty for the time-out, or the calling thread is cancelled.
    std::optional<T> Get(uint32_t timeoutMs = WAIT_FOREVER)
    {
        std::unique_lock lock(m_Mutex);
        if (!m_NotEmpty.WaitFor(lock, timeoutMs, [this] { return m_Count > 0; }))
            return std::nullopt;
        T message = Pop();
        m_NotFull.NotifyOne();
        return message;
    }

    /// Waits for a message, and takes it with as many of those behind it as fit, so that blocked senders wake only
    /// once. Returns their number: 0 when the calling thread is cancelled.
    size_t GetBatch(std::span<T> messages)
    {
        std::unique_lock lock(m_Mutex);
        m_NotEmpty.Wait(lock, [this] { return m_Count > 0; });
        size_t const count = std::min(m_Count, messages.size());
        for (T& message : messages.first(count))
            message = Pop();
        m_NotFull.NotifyAll();
        return count;
    }

    /// Drops as many messages as are queued now.
    void Clear()
    {
        for (size_t count = GetCount(); count > 0; --count)
            Get(NO_WAIT);
    }

    size_t GetCount() const
    {
        std::lock_guard const lock(m_Mutex);
        return m_Count;
    }

    size_t GetCapacity() const { return m_Slots.size(); }

private:
    T Pop()
    {
        T message(std::move(*m_Slots[m_Head]));
        m_Slots[m_Head].reset();
        m_Head = Wrap(m_Head + 1);
        --m_Count;
        return message;
    }

    size_t Wrap(size_t index) const { return index < m_Slots.size() ? index : index - m_Slots.size(); }

    mutable std::mutex m_Mutex;
    CCondition m_NotEmpty;
    CCondition m_NotFull;
    std::vector<std::optional<T>> m_Slots;
    size_t m_Head = 0;
    size_t m_Count = 0;
};

} // namespace Qen
