/*
 * Runs callbacks once or periodically, in order of their due time, on whichever thread calls one
 * of the two processing methods. Adding an event files a shared entry in the queue's map under a
 * slot; running takes the first entry out, posts it again if it repeats, and calls a copy of its
 * callback. Event handles share the queue and the entry, so they stay usable after the schedule is
 * gone. One mutex guards the map and the entries.
 */
#include <qen/Schedule.h>

#include <qen/Condition.h>

#include <map>
#include <optional>
#include <thread>

namespace Qen {
namespace {

/// An event's place in the order of running.
struct Slot_t {
    uint64_t due;
    // Breaks ties between equal due times in order of posting, and keeps the map keys unique.
    uint64_t serial;

    auto operator<=>(Slot_t const&) const = default;
};

} // namespace

/// Guarded by the queue's mutex.
struct CSchedule::Entry_t {
    CFunctor<void()> callback;
    std::optional<uint64_t> period; ///< microseconds
    std::optional<Slot_t> slot;     ///< while posted
    std::thread::id runner;         ///< while running
    bool cancelled = false;
};

/// Callbacks are called, and released, with the mutex unlocked: either may come back to the schedule.
class CSchedule::Queue {
public:
    void Add(std::shared_ptr<Entry_t> const& entry, uint64_t delay)
    {
        std::lock_guard const lock(m_Mutex);
        Post(entry, Time::GetTicks1M() + delay);
        m_Posted.NotifyAll();
    }

    void Cancel(Entry_t& entry, bool wait)
    {
        // Declared before the lock, so that it is destroyed after the mutex has been released.
        CFunctor<void()> released;
        std::unique_lock lock(m_Mutex);
        entry.cancelled = true;
        released = std::exchange(entry.callback, {});
        if (auto const slot = std::exchange(entry.slot, std::nullopt))
            m_Entries.erase(*slot);
        // A callback that cancels its own event must not wait here, since it would wait for its
        // own return.
        if (wait && entry.runner != std::this_thread::get_id())
            m_Finished.wait(lock, [&] { return entry.runner == std::thread::id(); });
    }

    void CancelAll()
    {
        // The first entry is looked up anew each time, because releasing a callback may change the
        // map.
        while (auto const entry = GetFirst())
            Cancel(*entry, false);
    }

    bool IsCancelled(Entry_t const& entry)
    {
        std::lock_guard const lock(m_Mutex);
        return entry.cancelled;
    }

    bool IsPending(Entry_t const& entry)
    {
        std::lock_guard const lock(m_Mutex);
        return entry.slot.has_value();
    }

    void WaitUntilDue()
    {
        std::unique_lock lock(m_Mutex);
        // The wait also ends when another event becomes the first, and the loop then takes up that
        // one's time.
        for (uint64_t due = GetFirstDue(); due > Time::GetTicks1M() && !CThread::IsCancelled(); due = GetFirstDue())
            m_Posted.WaitUntil(lock, due, [&] { return GetFirstDue() != due; });
    }

    size_t RunDue(std::stop_token const& stop)
    {
        std::lock_guard const lock(m_Mutex);
        // Events posted from here on sort at or after this slot while the clock does not run
        // backwards, so a callback that keeps posting without delay cannot hold the loop forever.
        Slot_t const end{Time::GetTicks1M(), m_NextSerial};
        size_t count = 0;
        for (; !m_Entries.empty() && m_Entries.begin()->first < end && !stop.stop_requested(); ++count)
            RunFirst();
        return count;
    }

private:
    /// Marks an entry as running, with the mutex unlocked, until the call has returned or thrown.
    class RunningScope : CUncopyable {
    public:
        RunningScope(Queue& queue, Entry_t& entry) : m_Queue(queue), m_Entry(entry)
        {
            m_Entry.runner = std::this_thread::get_id();
            m_Queue.m_Mutex.unlock();
        }

        ~RunningScope()
        {
            m_Queue.m_Mutex.lock();
            m_Entry.runner = {};
            m_Queue.m_Finished.notify_all();
        }

    private:
        Queue& m_Queue;
        Entry_t& m_Entry;
    };

    void Post(std::shared_ptr<Entry_t> const& entry, uint64_t due)
    {
        entry->slot = Slot_t{due, m_NextSerial++};
        m_Entries.emplace(*entry->slot, entry);
    }

    std::shared_ptr<Entry_t> GetFirst()
    {
        std::lock_guard const lock(m_Mutex);
        return m_Entries.empty() ? nullptr : m_Entries.begin()->second;
    }

    uint64_t GetFirstDue() const { return m_Entries.empty() ? Time::NEVER : m_Entries.begin()->first.due; }

    void RunFirst()
    {
        auto const node = m_Entries.extract(m_Entries.begin());
        auto const& entry = node.mapped();
        CFunctor<void()> callback = entry->callback;
        if (entry->period) {
            uint64_t const now = Time::GetTicks1M();
            uint64_t const next = node.key().due + *entry->period;
            // Keeps the rhythm, but skips missed turns: with a period of 100 and a due time of
            // 1000, a run at 1030 is followed by 1100, one at 1250 by 1350.
            Post(entry, next > now ? next : now + *entry->period);
        } else {
            entry->slot.reset();
            entry->callback = {};
        }

        // The call below ends and releases its callback before this scope locks the mutex again.
        RunningScope const running(*this, *entry);
        if (auto const call = std::move(callback))
            call();
    }

    std::mutex m_Mutex;
    CCondition m_Posted;
    std::condition_variable m_Finished;
    std::map<Slot_t, std::shared_ptr<Entry_t>> m_Entries;
    uint64_t m_NextSerial = 0;
};

void CSchedule::CEvent::Cancel() const
{
    // A copy, since the callback that is released may own this handle.
    if (CEvent const event = *this; event.m_Entry)
        event.m_Queue->Cancel(*event.m_Entry, false);
}

void CSchedule::CEvent::CancelAndWait() const
{
    if (CEvent const event = *this; event.m_Entry)
        event.m_Queue->Cancel(*event.m_Entry, true);
}

bool CSchedule::CEvent::IsCancelled() const
{
    // A handle without an event counts as cancelled.
    return !m_Entry || m_Queue->IsCancelled(*m_Entry);
}

bool CSchedule::CEvent::IsPending() const
{
    return m_Entry && m_Queue->IsPending(*m_Entry);
}

CSchedule::CSchedule() : m_Queue(std::make_shared<Queue>()) {}

CSchedule::~CSchedule()
{
    m_Queue->CancelAll();
}

CSchedule::CEvent CSchedule::AddEvent(CFunctor<void()> const& callback, uint32_t delayMs, bool repeat)
{
    // Widened first, as 32 bits of microseconds would overflow after some 71 minutes.
    uint64_t const delay = uint64_t{delayMs} * 1000;
    CEvent event;
    event.m_Queue = m_Queue;
    event.m_Entry = std::make_shared<Entry_t>();
    event.m_Entry->callback = callback;
    if (repeat)
        event.m_Entry->period = delay;
    m_Queue->Add(event.m_Entry, delay);
    return event;
}

bool CSchedule::ProcessSchedule()
{
    m_Queue->WaitUntilDue();
    m_Queue->RunDue(CThread::GetStopToken());
    return true;
}

size_t CSchedule::ProcessDueEvents()
{
    // An empty token never requests a stop, so cancelling the calling thread does not cut this run
    // short.
    return m_Queue->RunDue({});
}

} // namespace Qen
