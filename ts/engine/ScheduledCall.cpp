#include <vyr/ts/engine/ScheduledCall.h>

#include <atomic>

namespace Vyr {

struct ScheduledCall::Target_t {
    Qen::CFunctor<void()> callback;
    SharedMutex lock;
    /// Tells an event that has left the schedule, and is waiting for the lock, that it is no longer wanted.
    std::atomic<uint64_t> generation{0};
};

ScheduledCall::ScheduledCall(Qen::CSchedule& schedule, Qen::CFunctor<void()> const& callback, SharedMutex lock)
    : m_Schedule(schedule), m_Target(new Target_t{callback, std::move(lock)})
{}

ScheduledCall::~ScheduledCall()
{
    std::lock_guard const lock(*m_Target->lock);
    Cancel();
}

void ScheduledCall::Post(uint32_t delayMs, bool repeat)
{
    std::lock_guard const eventLock(m_EventMutex);
    m_Event.Cancel();
    auto const run = [target = m_Target, generation = ++m_Target->generation] {
        std::lock_guard const lock(*target->lock);
        if (target->generation == generation)
            target->callback();
    };
    m_Event = m_Schedule.AddEvent(run, delayMs, repeat);
}

void ScheduledCall::Request()
{
    if (!IsPending())
        Post(0);
}

void ScheduledCall::Cancel()
{
    std::lock_guard const eventLock(m_EventMutex);
    ++m_Target->generation;
    m_Event.Cancel();
}

bool ScheduledCall::IsPending() const
{
    std::lock_guard const eventLock(m_EventMutex);
    return m_Event.IsPending();
}

} // namespace Vyr
