#include "foundation/sched/EventQueue.h"

namespace Vyr {

EventQueue::~EventQueue()
{
    while (m_Oldest)
        m_Oldest.reset(m_Oldest->next);
}

void EventQueue::Push(PreciseScheduler::Callback&& callback, uint64_t time)
{
    m_Sequence = time == m_LastTime ? m_Sequence + 1 : 0;
    m_LastTime = time;

    PreciseEvent_t event{std::move(callback), time, m_Sequence};
    // NOLINTNEXTLINE(bugprone-use-after-move): a refused push leaves the event alone
    while (!m_Newest->events.TryPush(std::move(event))) {
        auto spare = m_SpareChunks.TryPop();
        Chunk_t* const fresh = spare ? spare->release() : new Chunk_t;
        std::exchange(m_Newest, fresh)->next.store(fresh, std::memory_order_release);
    }
}

std::optional<PreciseEvent_t> EventQueue::TryPop()
{
    for (;;) {
        // Read first: only then does an empty ring prove that nothing more will come in it.
        Chunk_t* const next = m_Oldest->next.load(std::memory_order_acquire);
        if (auto event = m_Oldest->events.TryPop(); event || next == nullptr)
            return event;

        m_Oldest->next.store(nullptr, std::memory_order_relaxed);
        m_SpareChunks.TryPush(std::move(m_Oldest));
        m_Oldest.reset(next); // frees the ring if there are spares enough
    }
}

} // namespace Vyr
