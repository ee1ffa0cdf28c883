#pragma once

#include <vyr/Export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vyr {

/// Runs callbacks at exact times, for pacing, on the process-wide thread "PreciseSched" at the highest priority.
///
/// Any thread may post, without a lock and, once its queue has grown to fit, without allocating. One thread's events
/// run in the order posted, so post them in time order; between threads the earliest runs first. A thread that has
/// posted does not end before its events have run; the exit of the process drops them.
class VYR_API PreciseScheduler {
public:
    /// Is told how many microseconds late it runs. Every other event waits for it, so keep it short.
    using Callback = std::function<void(uint64_t& lateness)>;

    static constexpr size_t MAX_THREAD_COUNT = 1;
    /// A posting thread's queue grows by rings of twice this many events.
    static constexpr size_t QUEUE_CHUNK_SIZE = 1024;
    /// Emptied rings that a posting thread keeps for its next burst.
    static constexpr size_t QUEUE_CHUNKS_TO_CACHE = 4;
    /// More threads may post; room for this many is reserved.
    static constexpr size_t ESTIMATED_MAX_PRODUCERS = 256;

    /// The count is held between 1 and MAX_THREAD_COUNT, which leaves one thread whatever is asked for.
    static void SetThreadCount(size_t count);
    /// Pins the thread of instance i to CPU `firstCpu + i * step`.
    static void SetCpuAffinity(unsigned firstCpu, unsigned step);

    /// The instance that serves the calling thread. The first call starts it, with the caller's scheduling policy.
    static PreciseScheduler& GetInstance();
    static PreciseScheduler& GetInstance(size_t index);

    /// Trades precision for processor time, in microseconds: an event nearer than `spinThreshold` is awaited by
    /// spinning, and no sleep is longer than `maxSleep`. By default the thread spins whenever an event is pending, and
    /// otherwise looks every 1000. False, changing nothing, when `maxSleep` is a second or more.
    bool SetWaitBehavior(unsigned spinThreshold, unsigned maxSleep);

    /// `time` is in Qen::Time::GetTicks1M; 0 posts nothing.
    void ScheduleEvent(Callback&& callback, uint64_t time);

private:
    class Dispatcher;

    PreciseScheduler();
    ~PreciseScheduler();

    std::unique_ptr<Dispatcher> m_Dispatcher;
};

} // namespace Vyr
