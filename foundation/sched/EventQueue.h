#pragma once

#include <vyr/foundation/sched/PreciseScheduler.h>
#include <vyr/foundation/sched/SpscBoundedQueue.h>

#include <atomic>
#include <memory>
#include <optional>

namespace Vyr {

struct PreciseEvent_t {
    PreciseScheduler::Callback callback;
    uint64_t time = 0;
    uint64_t sequence = 0; ///< Counts the events that one thread posted in a row for the same time.
};

/// The events of one posting thread on their way to the scheduler's thread: a lock-free chain of rings, first in first
/// out. It grows when the newest ring is full; emptied rings travel back to the producer.
class EventQueue {
public:
    EventQueue() = default;
    ~EventQueue();

    /// Producer only.
    void Push(PreciseScheduler::Callback&& callback, uint64_t time);
    /// Consumer only.
    std::optional<PreciseEvent_t> TryPop();

    std::atomic<bool> closed = false;  ///< Set by the producer after its last Push.
    std::atomic<bool> drained = false; ///< Set by the consumer once closed and every event has run.

private:
    struct Chunk_t {
        SpscBoundedQueue<PreciseEvent_t> events{2 * PreciseScheduler::QUEUE_CHUNK_SIZE};
        std::atomic<Chunk_t*> next = nullptr; ///< Owned. Once it is set, the producer has left this chunk.
    };

    SpscBoundedQueue<std::unique_ptr<Chunk_t>> m_SpareChunks{PreciseScheduler::QUEUE_CHUNKS_TO_CACHE};

    // The consumer's side
    std::unique_ptr<Chunk_t> m_Oldest = std::make_unique<Chunk_t>();

    // The producer's side
    alignas(64) Chunk_t* m_Newest = m_Oldest.get();
    uint64_t m_LastTime = 0;
    uint64_t m_Sequence = 0;
};

} // namespace Vyr
