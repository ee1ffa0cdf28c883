#pragma once

#include <vyr/Export.h>

#include <qen/Mutex.h>
#include <qen/Schedule.h>

#include <memory>

namespace Vyr {

/// A lock that posted events can still take when its owner is gone.
using SharedMutex = std::shared_ptr<Qen::CMutex>;

/// One callback of an object, posted to a schedule at most once at a time and run with a given lock held.
///
/// Thread-safe. Only the destructor takes that lock: it waits for a call on another thread, and none starts after it.
/// The callback may destroy the object.
class VYR_API ScheduledCall : Qen::CUncopyable {
public:
    ScheduledCall(Qen::CSchedule& schedule, Qen::CFunctor<void()> const& callback, SharedMutex lock);
    ~ScheduledCall();

    /// Replaces the pending call.
    void Post(uint32_t delayMs, bool repeat = false);
    /// Posts the call for the next pass, unless one is pending.
    void Request();
    /// For a caller that holds the lock, no call follows.
    void Cancel();
    bool IsPending() const;

private:
    struct Target_t;

    Qen::CSchedule& m_Schedule;
    std::shared_ptr<Target_t> const m_Target;
    mutable std::mutex m_EventMutex;
    Qen::CSchedule::CEvent m_Event;
};

} // namespace Vyr
